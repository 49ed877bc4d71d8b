// Each speed goal of the picture and publish work beside the anchor it is judged against, both measured
// in this run (medians), so that the ratio holds on a shared, noisy machine:
//   readable copy of a 4000 x 3000 picture    / its RGBA-to-RGB step alone          (goal: at most 2)
//   PNG encoding of a 4000 x 3000 RGB picture / the one-stream encoding of before   (goal: at most 1/6)
//   its bytes                                 / the one-stream encoding's bytes     (goal: within 1.03)
//   bilinear resize RGB and RGBA, one thread  / OpenCV's, one thread                (goal: 1.2 and 1.1)
//   bilinear resize RGBA, all threads         / OpenCV's, all threads               (goal: at most 1)
//   loading a 4000 x 3000 PNG into a texture  / the bare libspng decode             (goal: close to 1)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <spng.h>
#include <time.h>

#include "media/readable_copy.h"
#include "photo_like.h"
#include "platform/graphics/bilinear_resize.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/pixel_buffer.h"
#include "platform/graphics/pixel_copy.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace {

using namespace arcon;

using bench::kHeight;
using bench::kWidth;
using bench::PhotoLike;

// What a figure counts: wall time, the CPU time of the calling thread alone (for work done on one thread,
// so that other builds on the machine do not inflate it), or the CPU time of every thread of the process.
enum class Clock { Wall, Thread, Process };

double NowMs(Clock clock) {
    if (clock == Clock::Wall) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    timespec t{};
    clock_gettime(clock == Clock::Thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median time of `runs` calls, in milliseconds.
double MedianMs(int runs, const std::function<void()>& fn, Clock clock = Clock::Wall) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = NowMs(clock);
        fn();
        times.push_back(NowMs(clock) - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The first figure of /proc/loadavg: the all-threads figures mean something only when it is low.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string first;
    file >> first;
    return first.empty() ? "unknown" : first;
}

int failures = 0;

void Report(const char* what, double figure, const char* anchorName, double anchor, double goal,
            bool atMost) {
    const double ratio = figure / anchor;
    const bool met = atMost ? ratio <= goal : ratio >= goal;
    if (!met) ++failures;
    fmt::print("{:<44} {:9.2f}  {:<34} {:9.2f}  ratio {:6.3f}  goal {} {:.2f}  {}\n", what, figure,
               anchorName, anchor, ratio, atMost ? "<=" : ">=", goal, met ? "met" : "NOT MET");
}

int DiscardOutput(spng_ctx*, void* user, void*, size_t length) {
    *static_cast<size_t*>(user) += length;
    return 0;
}

// The one-stream encoder of before: libspng, SUB filter, run-length matching at level 1.
size_t OneStreamPng(const std::vector<uint8_t>& rgb) {
    size_t bytes = 0;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_stream(ctx, DiscardOutput, &bytes);
    spng_ihdr ihdr{};
    ihdr.width = kWidth;
    ihdr.height = kHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
    spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    return bytes;
}

}  // namespace

int main() {
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    fmt::print("pictures of {} x {}, {} threads; times in ms (median); load average {}\n", kWidth, kHeight,
               threads, LoadAverage());
    const std::vector<uint8_t> rgba = PhotoLike(kWidth, kHeight, 4);
    const std::vector<uint8_t> rgb = PhotoLike(kWidth, kHeight, 3);

    // Readable copy against its RGBA-to-RGB step.
    {
        graphics::Texture photo(kWidth, kHeight, graphics::TextureFormat::RGBA32, graphics::MipChain::Full);
        std::memcpy(photo.MipData(0).data(), rgba.data(), rgba.size());
        photo.Apply(graphics::MakeNoLongerReadable::Yes);
        std::vector<uint8_t> out(rgb.size());
        // The step alone, on one thread, in its CPU time; the copy, spread over the workers, in wall time.
        const double step = MedianMs(
            9,
            [&] { graphics::CopyRgbaToRgb(rgba.data(), out.data(), static_cast<size_t>(kWidth) * kHeight); },
            Clock::Thread);
        // The same step writing a buffer allocated for it, as the copy's new texture must be.
        const double fresh = MedianMs(9, [&] {
            std::vector<uint8_t> target(rgb.size());
            graphics::CopyRgbaToRgb(rgba.data(), target.data(), static_cast<size_t>(kWidth) * kHeight);
        });
        const double copy = MedianMs(9, [&] { (void)media::ReadableCopy(photo); });
        Report("ReadableCopy", copy, "RGBA-to-RGB step", step, 2.0, true);
        Report("ReadableCopy", copy, "the step into a new buffer", fresh, 2.0, true);
        // The copies above reuse the block the one before gave back; the first copy of a run has its block
        // supplied new by the system, as every copy does with the cache emptied before it.
        std::vector<double> newBlockTimes;
        for (int run = 0; run < 9; ++run) {
            graphics::ReleaseCachedPixelBlocks();
            const double start = NowMs(Clock::Wall);
            (void)media::ReadableCopy(photo);
            newBlockTimes.push_back(NowMs(Clock::Wall) - start);
        }
        std::sort(newBlockTimes.begin(), newBlockTimes.end());
        const double newBlock = newBlockTimes[newBlockTimes.size() / 2];
        fmt::print("{:<44} {:9.2f}  {:<34} {:9.2f}  ratio {:6.3f}  (no goal: the first copy of a run)\n",
                   "ReadableCopy into a block new from the system", newBlock, "RGBA-to-RGB step", step,
                   newBlock / step);
    }

    // PNG: the banded encoder against the one-stream one, in time and bytes.
    {
        size_t oneBytes = 0;
        const double one = MedianMs(3, [&] { oneBytes = OneStreamPng(rgb); });
        size_t bandedBytes = 0;
        const double banded = MedianMs(5, [&] {
            auto png = graphics::EncodePng(rgb, kWidth, kHeight, 3, graphics::RowOrder::TopFirst);
            bandedBytes = png->size();
        });
        Report("PNG encode (banded, all threads)", banded, "one-stream encode", one, 1.0 / 6.0, true);
        // The wall-time figure needs free cores; the work itself shows whether the bands cost more than one
        // stream: the CPU time of every thread of this process against the one-stream's thread CPU time.
        const double oneCpu = MedianMs(
            3, [&] { (void)OneStreamPng(rgb); }, Clock::Thread);
        const double bandedCpu = MedianMs(
            5, [&] { (void)graphics::EncodePng(rgb, kWidth, kHeight, 3, graphics::RowOrder::TopFirst); },
            Clock::Process);
        fmt::print(
            "{:<44} {:9.2f}  {:<34} {:9.2f}  ratio {:6.3f}  (the speed-up all threads can give is "
            "threads / ratio)\n",
            "PNG encode CPU time, all threads", bandedCpu, "one-stream encode CPU time", oneCpu,
            bandedCpu / oneCpu);
        Report("PNG bytes (banded)", static_cast<double>(bandedBytes) / 1e6, "one-stream bytes (MB)",
               static_cast<double>(oneBytes) / 1e6, 1.03, true);
    }

    // Bilinear resize against OpenCV, 4000 x 3000 to 1333 x 1000.
    for (int channels : {3, 4}) {
        const std::vector<uint8_t>& source = channels == 3 ? rgb : rgba;
        std::vector<uint8_t> out(static_cast<size_t>(1333) * 1000 * channels);
        cv::Mat mat(kHeight, kWidth, channels == 3 ? CV_8UC3 : CV_8UC4, const_cast<uint8_t*>(source.data()));
        cv::Mat reference;
        for (int t : {1, threads}) {
            graphics::WorkerPool pool(t);
            cv::setNumThreads(t);
            // One thread: the caller's CPU time; all threads: wall time.
            const Clock clock = t == 1 ? Clock::Thread : Clock::Wall;
            // The two are measured in turns, so that a change of the machine's load during the run
            // reaches both alike. Each turn runs twice and keeps the second: the first wakes that side's
            // threads and lets the other side's idle threads stop spinning.
            auto timedSecond = [&](const std::function<void()>& fn) {
                fn();
                const double start = NowMs(clock);
                fn();
                return NowMs(clock) - start;
            };
            std::vector<double> oursTimes;
            std::vector<double> theirsTimes;
            for (int run = 0; run < 21; ++run) {
                oursTimes.push_back(timedSecond([&] {
                    graphics::ResizeBilinearPixels(source.data(), kWidth, kHeight, channels, out.data(), 1333,
                                                   1000, t == 1 ? nullptr : &pool);
                }));
                theirsTimes.push_back(timedSecond(
                    [&] { cv::resize(mat, reference, cv::Size(1333, 1000), 0, 0, cv::INTER_LINEAR); }));
            }
            std::sort(oursTimes.begin(), oursTimes.end());
            std::sort(theirsTimes.begin(), theirsTimes.end());
            const double ours = oursTimes[oursTimes.size() / 2];
            const double theirs = theirsTimes[theirsTimes.size() / 2];
            const double goal = t == 1 ? (channels == 3 ? 1.2 : 1.1) : 1.0;
            Report(fmt::format("resize {}, {} thread(s)", channels == 3 ? "RGB" : "RGBA", t).c_str(), ours,
                   "OpenCV INTER_LINEAR", theirs, goal, true);
        }
    }

    // Loading a PNG file's bytes into a texture against the bare decode.
    {
        auto png = graphics::EncodePng(rgba, kWidth, kHeight, 4, graphics::RowOrder::TopFirst);
        std::vector<uint8_t> pixels(rgba.size());
        const double bare = MedianMs(5, [&] {
            spng_ctx* ctx = spng_ctx_new(0);
            spng_set_png_buffer(ctx, png->data(), png->size());
            spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0);
            spng_ctx_free(ctx);
        });
        const double load = MedianMs(5, [&] {
            graphics::Texture texture(1, 1, graphics::TextureFormat::RGBA32, graphics::MipChain::Full);
            (void)graphics::LoadImage(texture, *png);
        });
        Report("PNG load into a texture", load, "bare libspng decode", bare, 1.15, true);
    }
    fmt::print("{} goal(s) not met\n", failures);
    return 0;
}
