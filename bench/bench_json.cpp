// Reading and writing a document of about 50 MB of nested records.
#include <simdjson.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"

namespace {

using arcon::engine::Vector2;
using arcon::engine::Vector3;

struct Caption {
    std::string text;
    Vector2 offset;
    float size = 0;
    template <typename V>
    void VisitFields(V& v) {
        v("text", text);
        v("offset", offset);
        v("size", size);
    }
};

struct Element {
    std::string name;
    int32_t id = 0;
    bool active = false;
    float scale = 0;
    Vector3 position;
    Vector3 rotation;
    std::vector<int32_t> slideShowIdList;
    std::vector<std::string> links;
    Caption caption;
    template <typename V>
    void VisitFields(V& v) {
        v("name", name);
        v("id", id);
        v("active", active);
        v("scale", scale);
        v("position", position);
        v("rotation", rotation);
        v("slideShowIdList", slideShowIdList);
        v("links", links);
        v("caption", caption);
    }
};

struct Document {
    std::string target_id;
    std::vector<Element> elements;
    template <typename V>
    void VisitFields(V& v) {
        v("target_id", target_id);
        v("elements", elements);
    }
};

const Document& SampleDocument() {
    static const Document doc = [] {
        Document d;
        d.target_id = "3f1c0c2b9e8d4a7f";
        size_t bytes = 0;
        for (int i = 0; bytes < (size_t{50} << 20); ++i) {
            Element e;
            e.name = "element number " + std::to_string(i);
            e.id = i * 7919;
            e.active = i % 3 == 0;
            e.scale = 1.0f + static_cast<float>(i % 100) / 64.0f;
            e.position = {static_cast<float>(i % 1080) * 0.5f, -static_cast<float>(i % 1920) * 0.25f, 0};
            e.rotation = {0, 0, static_cast<float>(i % 360)};
            e.slideShowIdList = {i, i + 1, i + 2, i + 3};
            e.links = {"https://video.example/watch?v=" + std::to_string(i),
                       "https://sound.example/track/" + std::to_string(i)};
            e.caption = {"Подпись к элементу " + std::to_string(i), {12.5f, -3.0f}, 24};
            bytes += arcon::json::Write(e).size() + 1;
            d.elements.push_back(std::move(e));
        }
        return d;
    }();
    return doc;
}

const std::string& SampleText() {
    static const std::string text = arcon::json::Write(SampleDocument());
    return text;
}

void BM_ReadRecords(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        Document d;
        auto r = arcon::json::Read(text, d);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(d.elements.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
    const Document& d = SampleDocument();
    size_t size = 0;
    for (auto _ : state) {
        std::string text = arcon::json::Write(d);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_WriteRecordsAscii(benchmark::State& state) {
    const Document& d = SampleDocument();
    size_t size = 0;
    for (auto _ : state) {
        std::string text = arcon::json::WriteAscii(d);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteRecordsAscii)->Unit(benchmark::kMillisecond);

// The anchor: simdjson's own parse of the same text, without filling records.
void BM_SimdjsonParseOnly(benchmark::State& state) {
    const simdjson::padded_string text(SampleText());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMillisecond);

// For comparison: the generic value tree (allocates a node per value).
void BM_ParseValue(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        auto v = arcon::json::Parse(text);
        if (!v) state.SkipWithError(v.error().message.c_str());
        benchmark::DoNotOptimize(v->AsObject().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
