/*
 * Reduces a grey picture to two summaries, a detail rating and a 64-bit hash, both built on the
 * same box-filter resize. MeasureDetail shrinks only when the longer side exceeds 128 and
 * otherwise reads the picture as it is, while DifferenceHash resamples to a fixed 9x8 grid.
 * Nothing is kept between calls, and two hashes are compared by counting the bits in which they
 * differ.
 */
#include "local_services/picture_analysis.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace arcon::local_services {

namespace {

// Box-filter resize: each output cell is the mean of the source pixels it covers (at least one), so a
// large picture is read once and a small one is sampled.
GreyPicture Shrink(const GreyPicture& in, int outWidth, int outHeight) {
    GreyPicture out{outWidth, outHeight, std::vector<uint8_t>(static_cast<size_t>(outWidth) * outHeight)};
    for (int cy = 0; cy < outHeight; ++cy) {
        int y0 = static_cast<int>(static_cast<int64_t>(cy) * in.height / outHeight);
        // Enlarging would leave some ranges empty, and the floor of one pixel keeps count above
        // zero for the division. With height 4 and outHeight 8, cell 0 gets y0 = 0 and y1 = max(1,
        // 0) = 1.
        int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(cy + 1) * in.height / outHeight));
        for (int cx = 0; cx < outWidth; ++cx) {
            int x0 = static_cast<int>(static_cast<int64_t>(cx) * in.width / outWidth);
            int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(cx + 1) * in.width / outWidth));
            uint64_t sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += in.At(x, y);
            uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            out.pixels[static_cast<size_t>(cy) * outWidth + cx] =
                static_cast<uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

}  // namespace

PictureDetail MeasureDetail(const GreyPicture& picture) {
    PictureDetail detail;
    if (picture.width <= 0 || picture.height <= 0) return detail;
    constexpr int kSide = 128;
    int longSide = std::max(picture.width, picture.height);
    GreyPicture shrunk;
    if (longSide > kSide) {
        // A 1000x4 picture would get height 4 * 128 / 1000 = 0; raising it to 1 leaves
        // minmax_element a pixel to point at.
        int w = std::max(1, static_cast<int>(static_cast<int64_t>(picture.width) * kSide / longSide));
        int h = std::max(1, static_cast<int>(static_cast<int64_t>(picture.height) * kSide / longSide));
        shrunk = Shrink(picture, w, h);
    }
    const GreyPicture& small = longSide > kSide ? shrunk : picture;
    auto [lo, hi] = std::minmax_element(small.pixels.begin(), small.pixels.end());
    if (*hi - *lo <= 4) return detail;
    detail.flat = false;
    int64_t edges = 0, counted = 0;
    for (int y = 1; y + 1 < small.height; ++y) {
        for (int x = 1; x + 1 < small.width; ++x) {
            int gx = std::abs(small.At(x + 1, y) - small.At(x - 1, y));
            int gy = std::abs(small.At(x, y + 1) - small.At(x, y - 1));
            edges += (gx + gy) > 24 ? 1 : 0;
            ++counted;
        }
    }
    // A picture under three pixels in either direction has no inner pixels, so counted is 0 and
    // the share stays 0. Having passed the flat test, it still rates 1.
    detail.edgeDensity = counted ? static_cast<double>(edges) / static_cast<double>(counted) : 0.0;
    const double d = detail.edgeDensity;
    detail.trackingRating = d >= 0.20 ? 5 : d >= 0.10 ? 4 : d >= 0.04 ? 3 : d >= 0.01 ? 2 : 1;
    return detail;
}

uint64_t DifferenceHash(const GreyPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return 0;
    GreyPicture cells = Shrink(picture, 9, 8);
    uint64_t hash = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) hash = (hash << 1) | (cells.At(x, y) > cells.At(x + 1, y) ? 1u : 0u);
    return hash;
}

int HammingDistance(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

}  // namespace arcon::local_services
