// Picture work of a publish: the reduction, the readable copy and PNG encoding, each against a reference
// that shows what the hardware allows (OpenCV's resize, memcpy, libspng at its defaults).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <spng.h>

#include "media/new_image_manager.h"
#include "media/readable_copy.h"
#include "photo_like.h"
#include "platform/graphics/bilinear_resize.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/pixel_copy.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace {

using namespace arcon;

using bench::kHeight;
using bench::kWidth;
using bench::PhotoLike;

// Times the picture steps of a publish, first chained together and then one by one, on a 4000 x
// 3000 picture generated once per channel count and shared by reference. The benchmarks read those
// pixels without changing them and write to outputs of their own. BM_ResizeArcon also compares its
// result with OpenCV's after the timed loop, and the PNG benchmarks report their output size, so
// that speed can be weighed against accuracy and bytes.
const std::vector<uint8_t>& PhotoRgba() {
    static const std::vector<uint8_t> pixels = PhotoLike(kWidth, kHeight, 4);
    return pixels;
}

const std::vector<uint8_t>& PhotoRgb() {
    static const std::vector<uint8_t> pixels = PhotoLike(kWidth, kHeight, 3);
    return pixels;
}

// hardware_concurrency() may return 0 when the count is unknown; one thread is used then.
int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The target picture of a publish: reduced in place, copied readable, encoded as PNG.
void BM_PublishTargetPicture(benchmark::State& state) {
    graphics::Texture photo(kWidth, kHeight, graphics::TextureFormat::RGBA32, graphics::MipChain::Full);
    std::memcpy(photo.MipData(0).data(), PhotoRgba().data(), PhotoRgba().size());
    photo.Apply();
    size_t bytes = 0;
    for (auto _ : state) {
        // ReducePictureSize() changes the texture in place, so every pass needs a fresh copy of
        // the full picture; pausing the timer keeps that copy out of the figure.
        state.PauseTiming();
        auto texture = std::make_unique<graphics::Texture>(photo);
        state.ResumeTiming();
        media::NewImageManager::ReducePictureSize(*texture);
        auto copy = media::ReadableCopy(*texture);
        auto png = graphics::EncodeToPNG(*copy);
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PublishTargetPicture)->Unit(benchmark::kMillisecond);

// 4000 x 3000 to 1333 x 1000, the first reduction step. Argument: threads (1, or all).
void BM_ResizeArcon(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    // Created outside the loop so that setting it up is not timed. With one thread the resize is
    // given nullptr and the pool stays unused.
    graphics::WorkerPool pool(threads);
    std::vector<uint8_t> out(1333 * 1000 * 4);
    for (auto _ : state) {
        graphics::ResizeBilinearPixels(PhotoRgba().data(), kWidth, kHeight, 4, out.data(), 1333, 1000,
                                       threads == 1 ? nullptr : &pool);
        benchmark::DoNotOptimize(out.data());
    }
    // Largest difference from OpenCV's INTER_LINEAR, which follows the same pixel-centre convention.
    cv::Mat source(kHeight, kWidth, CV_8UC4, const_cast<uint8_t*>(PhotoRgba().data()));
    cv::Mat reference;
    cv::resize(source, reference, cv::Size(1333, 1000), 0, 0, cv::INTER_LINEAR);
    int maxDiff = 0;
    // Both pictures are tightly packed with four bytes per pixel, so one index covers rows and
    // channels alike. The bytes promote to int before the subtraction: 10 against 12 gives -2,
    // counted as 2.
    for (size_t i = 0; i < out.size(); ++i) maxDiff = std::max(maxDiff, std::abs(out[i] - reference.data[i]));
    state.counters["threads"] = threads;
    state.counters["max_diff_vs_opencv"] = maxDiff;
}
// Work done on other threads does not appear in the calling thread's CPU time, so the runs are
// judged by wall time.
BENCHMARK(BM_ResizeArcon)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeOpenCV(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    // This setting is global to the process, so each run sets it anew.
    cv::setNumThreads(threads);
    cv::Mat source(kHeight, kWidth, CV_8UC4, const_cast<uint8_t*>(PhotoRgba().data()));
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(source, out, cv::Size(1333, 1000), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ResizeOpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Step 7 of the readable copy on a 4000 x 3000 picture, against memcpy of the same 48 MB.
void BM_CopyRgbaToRgb(benchmark::State& state) {
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        graphics::CopyRgbaToRgb(PhotoRgba().data(), out.data(), static_cast<size_t>(kWidth) * kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the 48 MB read rather than the 36 MB written, so that the rate uses the same base as
    // BM_Memcpy's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(PhotoRgba().size()));
}
BENCHMARK(BM_CopyRgbaToRgb)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(PhotoRgba().size());
    for (auto _ : state) {
        std::memcpy(out.data(), PhotoRgba().data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(PhotoRgba().size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// A full-size RGB picture as publishing encodes it.
void BM_PngArcon(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = graphics::EncodePng(PhotoRgb(), kWidth, kHeight, 3, graphics::RowOrder::TopFirst);
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngArcon)->Unit(benchmark::kMillisecond)->Iterations(3);

// Adds up the lengths and drops the data, so storing the file costs nothing here; returning 0
// tells libspng that the write succeeded.
int DiscardOutput(spng_ctx*, void* user, void*, size_t length) {
    *static_cast<size_t*>(user) += length;
    return 0;
}

void BM_PngSpngDefaults(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        // DiscardOutput adds to this total, so without the reset it would sum the files of all
        // passes.
        bytes = 0;
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_png_stream(ctx, DiscardOutput, &bytes);
        spng_ihdr ihdr{};
        ihdr.width = kWidth;
        ihdr.height = kHeight;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        spng_set_ihdr(ctx, &ihdr);
        // Eight-bit truecolour means three bytes per pixel, so the buffer must hold exactly 4000 *
        // 3000 * 3 = 36000000 bytes; finalizing also writes the closing chunk.
        spng_encode_image(ctx, PhotoRgb().data(), PhotoRgb().size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        spng_ctx_free(ctx);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngSpngDefaults)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
