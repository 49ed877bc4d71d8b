// Reading and writing a document of about 50 MB of nested records.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"

namespace {

using arcon::engine::Vector2;
using arcon::engine::Vector3;

// Times several ways of reading and writing the same generated JSON, from arcon's record reader
// and writer to simdjson, a hand-written appender and a plain copy. SampleDocument() builds the
// records once and SampleText() serialises them once; the parsing benchmarks read that text and
// the writing ones start from those records. VisitFields pairs JSON keys with members for arcon's
// reader and writer. OdElement and BM_HandWrittenAppender spell the same keys by hand, so a
// changed field has to be changed there too for the rows to cover the same work.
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
        // Counts written sizes rather than elements: the loop stops once the sum has reached 50
        // MiB (52428800 bytes), so the total passes that mark by less than one element.
        for (int i = 0; bytes < (size_t{50} << 20); ++i) {
            Element e;
            e.name = "element number " + std::to_string(i);
            // Stays within int32_t up to i = 271181, a bound to keep in mind if the target size
            // grows.
            e.id = i * 7919;
            e.active = i % 3 == 0;
            // Steps of 1/64 are exact in binary, which keeps the decimal text short: i = 32 gives
            // 1.5 and i = 99 gives 2.546875.
            e.scale = 1.0f + static_cast<float>(i % 100) / 64.0f;
            e.position = {static_cast<float>(i % 1080) * 0.5f, -static_cast<float>(i % 1920) * 0.25f, 0};
            e.rotation = {0, 0, static_cast<float>(i % 360)};
            e.slideShowIdList = {i, i + 1, i + 2, i + 3};
            e.links = {"https://video.example/watch?v=" + std::to_string(i),
                       "https://sound.example/track/" + std::to_string(i)};
            // Cyrillic letters take two bytes each in UTF-8, so the fixed part of this caption is
            // 35 bytes long for 19 characters; it is the sample's only non-ASCII text.
            e.caption = {"Подпись к элементу " + std::to_string(i), {12.5f, -3.0f}, 24};
            // Measured before the move below empties e; the extra byte stands for the comma
            // between elements.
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
        // Each pass fills a new Document, so allocating its strings and vectors, and freeing them
        // at the end of the pass, is part of the time.
        Document d;
        auto r = arcon::json::Read(text, d);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(d.elements.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The reader's own parsing: every value checked and skipped, nothing filled.
struct Nothing {
    template <typename V>
    void VisitFields(V&) {}
};

void BM_ReadSkipAll(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        Nothing n;
        auto r = arcon::json::Read(text, n);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(&n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSkipAll)->Unit(benchmark::kMillisecond);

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
    // simdjson may read a little past the end of its input, so the text is copied once into a
    // buffer with the padding it needs; size() leaves that padding out.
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

// The floor for reading: building the same records from memory (allocation and copies, no parsing).
void BM_CopyRecords(benchmark::State& state) {
    const Document& source = SampleDocument();
    // The rate is based on the JSON length, not on the memory copied, so that this row lines up
    // with the reading ones.
    const size_t bytes = SampleText().size();
    for (auto _ : state) {
        Document d = source;
        benchmark::DoNotOptimize(d.elements.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CopyRecords)->Unit(benchmark::kMillisecond);

// The reference for reading: simdjson's On-Demand front end filling the same records by hand.
namespace od = simdjson::ondemand;

// The conversion to double throws simdjson_error if the value is not a number;
// BM_SimdjsonOnDemandRecords catches that, as it does for the other conversions.
float OdFloat(od::value v) { return static_cast<float>(double(v.get_double())); }

// Maps the key letter to an index, x to 0, y to 1 and z to 2, and leaves components without a key
// untouched. The target must have room for three floats in a row; position and rotation are passed
// by the address of their x and rely on that layout.
void OdVector(od::value v, float* xyz) {
    for (auto f : v.get_object()) {
        std::string_view k = f.unescaped_key();
        if (k.size() == 1 && k[0] >= 'x' && k[0] <= 'z') xyz[k[0] - 'x'] = OdFloat(f.value());
    }
}

// Walks the object once, in text order, since On-Demand parses values as they are asked for; a
// value that no branch reads is skipped when the loop advances. The two lists are appended to, so
// e must arrive empty.
void OdElement(od::object o, Element& e) {
    for (auto f : o) {
        std::string_view k = f.unescaped_key();
        od::value v = f.value();
        if (k == "name") {
            // The view points into the parser's string buffer, which is reused for the next
            // document; the assignment copies the text out.
            e.name = std::string_view(v.get_string());
        } else if (k == "id") {
            e.id = static_cast<int32_t>(int64_t(v.get_int64()));
        } else if (k == "active") {
            e.active = bool(v.get_bool());
        } else if (k == "scale") {
            e.scale = OdFloat(v);
        } else if (k == "position") {
            OdVector(v, &e.position.x);
        } else if (k == "rotation") {
            OdVector(v, &e.rotation.x);
        } else if (k == "slideShowIdList") {
            for (auto i : v.get_array())
                e.slideShowIdList.push_back(static_cast<int32_t>(int64_t(i.get_int64())));
        } else if (k == "links") {
            for (auto l : v.get_array()) e.links.emplace_back(std::string_view(l.get_string()));
        } else if (k == "caption") {
            for (auto c : v.get_object()) {
                std::string_view ck = c.unescaped_key();
                if (ck == "text")
                    e.caption.text = std::string_view(c.value().get_string());
                else if (ck == "offset") {
                    // The offset is built from two floats while OdVector may write three, so it
                    // goes through an array with room for z.
                    float xyz[3] = {};
                    OdVector(c.value(), xyz);
                    e.caption.offset = {xyz[0], xyz[1]};
                } else if (ck == "size")
                    e.caption.size = OdFloat(c.value());
            }
        }
    }
}

void BM_SimdjsonOnDemandRecords(benchmark::State& state) {
    const simdjson::padded_string text(SampleText());
    od::parser parser;
    for (auto _ : state) {
        Document d;
        try {
            od::document doc = parser.iterate(text);
            for (auto f : doc.get_object()) {
                std::string_view k = f.unescaped_key();
                if (k == "target_id") {
                    d.target_id = std::string_view(f.value().get_string());
                } else if (k == "elements") {
                    // emplace_back() may move earlier elements, but the reference it returns is
                    // used up before the next call.
                    for (auto e : f.value().get_array()) OdElement(e.get_object(), d.elements.emplace_back());
                }
            }
        } catch (const simdjson::simdjson_error& e) {
            state.SkipWithError(e.what());
        }
        benchmark::DoNotOptimize(d.elements.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonOnDemandRecords)->Unit(benchmark::kMillisecond);

// The reference for writing: a hand-written appender for the same records, plain escaping only.
void AppendPlain(std::string& out, std::string_view s) {
    out.push_back('"');
    // A quote or backslash gets a backslash in front; control characters pass unchanged, which
    // suits the sample as it has none. Bytes of multi-byte UTF-8 characters are all above 0x7F and
    // cannot be mistaken for either.
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendNumber(std::string& out, auto v) {
    // to_chars writes the shortest text that reads back to the same value, without a terminator,
    // so the returned end pointer sets the length: 24.0f becomes 24. Thirty-two characters are
    // ample for the int32_t and float values passed here.
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void AppendVector(std::string& out, const float* xyz, int n) {
    out.append("{\"x\":");
    AppendNumber(out, xyz[0]);
    out.append(",\"y\":");
    AppendNumber(out, xyz[1]);
    // With n at 2, xyz[2] is never read, so the address of a two-float offset may be passed: 12.5
    // and -3 give {"x":12.5,"y":-3}.
    if (n == 3) {
        out.append(",\"z\":");
        AppendNumber(out, xyz[2]);
    }
    out.push_back('}');
}

void BM_HandWrittenAppender(benchmark::State& state) {
    const Document& d = SampleDocument();
    size_t size = 0;
    for (auto _ : state) {
        std::string out;
        // The first pass starts at zero and lets the string grow; later ones reserve the previous
        // length plus an eighth, so the identical output fits without reallocating.
        out.reserve(size + size / 8);
        out.append("{\"target_id\":");
        AppendPlain(out, d.target_id);
        out.append(",\"elements\":[");
        for (size_t i = 0; i < d.elements.size(); ++i) {
            const Element& e = d.elements[i];
            if (i) out.push_back(',');
            out.append("{\"name\":");
            AppendPlain(out, e.name);
            out.append(",\"id\":");
            AppendNumber(out, e.id);
            out.append(e.active ? ",\"active\":true" : ",\"active\":false");
            out.append(",\"scale\":");
            AppendNumber(out, e.scale);
            out.append(",\"position\":");
            AppendVector(out, &e.position.x, 3);
            out.append(",\"rotation\":");
            AppendVector(out, &e.rotation.x, 3);
            out.append(",\"slideShowIdList\":[");
            for (size_t j = 0; j < e.slideShowIdList.size(); ++j) {
                if (j) out.push_back(',');
                AppendNumber(out, e.slideShowIdList[j]);
            }
            out.append("],\"links\":[");
            for (size_t j = 0; j < e.links.size(); ++j) {
                if (j) out.push_back(',');
                AppendPlain(out, e.links[j]);
            }
            out.append("],\"caption\":{\"text\":");
            AppendPlain(out, e.caption.text);
            out.append(",\"offset\":");
            AppendVector(out, &e.caption.offset.x, 2);
            out.append(",\"size\":");
            AppendNumber(out, e.caption.size);
            out.append("}}");
        }
        out.append("]}");
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_HandWrittenAppender)->Unit(benchmark::kMillisecond);

// For comparison: the generic value tree (allocates a node per value).
void BM_ParseValue(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        // The tree is built and freed within each pass, so both count.
        auto v = arcon::json::Parse(text);
        if (!v) state.SkipWithError(v.error().message.c_str());
        benchmark::DoNotOptimize(v->AsObject().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
