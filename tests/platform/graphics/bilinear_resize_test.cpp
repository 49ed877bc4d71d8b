#include "platform/graphics/bilinear_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {
namespace {

// Pixel centres: destination x covers source (x + 0.5) / 2 - 0.5, i.e. -0.25, 0.25, 0.75, 1.25; the outer
// two clamp to the edge pixels, the inner two lie a quarter of the way in from each side.
TEST(BilinearResizeTest, TwoByTwoToFourByFourUsesPixelCentres) {
    const uint8_t a = 0, b = 100, c = 200, d = 40;  // bottom row a b, top row c d
    std::vector<uint8_t> source;
    for (uint8_t v : {a, b, c, d}) source.insert(source.end(), {v, v, v, 255});
    std::vector<uint8_t> out(4 * 4 * 4);
    ResizeBilinearPixels(source.data(), 2, 2, 4, out.data(), 4, 4);
    const int expected[4][4] = {
        {0, 25, 75, 100},
        {50, 59, 76, 85},  // rows 1 and 2 mix the two source rows 3:1 and 1:3
        {150, 126, 79, 55},
        {200, 160, 80, 40},
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const size_t i = (static_cast<size_t>(y) * 4 + x) * 4;
            EXPECT_EQ(out[i], expected[y][x]) << "at " << x << "," << y;
            EXPECT_EQ(out[i + 3], 255);
        }
    }
}

TEST(BilinearResizeTest, SameSizeIsAnExactCopyAndThreadsDoNotChangeTheResult) {
    const int w = 97, h = 61;
    std::vector<uint8_t> source(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    std::vector<uint8_t> same(source.size());
    ResizeBilinearPixels(source.data(), w, h, 3, same.data(), w, h);
    EXPECT_EQ(same, source);

    // Reducing, and enlarging over many chunks whose ends fall between rows that share a source row.
    WorkerPool pool(4);
    for (const auto& [width, height] : {std::pair{33, 20}, std::pair{50, 333}}) {
        std::vector<uint8_t> serial(static_cast<size_t>(width) * height * 3);
        std::vector<uint8_t> parallel(serial.size());
        ResizeBilinearPixels(source.data(), w, h, 3, serial.data(), width, height);
        ResizeBilinearPixels(source.data(), w, h, 3, parallel.data(), width, height, &pool);
        EXPECT_EQ(serial, parallel) << width << "x" << height;
    }
}

TEST(BilinearResizeTest, TextureResizeReplacesSizeAndRebuildsTheChain) {
    Texture texture(8, 4, TextureFormat::RGBA32, MipChain::Full);
    std::vector<Color32> pixels(32, Color32{10, 20, 30, 40});
    texture.SetPixels32(pixels);
    texture.MarkNonReadable();
    ResizeBilinear(texture, 3, 5);
    EXPECT_EQ(texture.width(), 3);
    EXPECT_EQ(texture.height(), 5);
    EXPECT_EQ(texture.mipmapCount(), FullMipCount(3, 5));
    std::span<const uint8_t> last = texture.MipData(texture.mipmapCount() - 1);
    EXPECT_EQ(last[0], 10);
    EXPECT_EQ(last[3], 40);
}

}  // namespace
}  // namespace arcon::graphics

namespace arcon::graphics {
namespace {

struct ResizeCase {
    int sourceWidth, sourceHeight, width, height;
};

class ChannelAgreementTest : public ::testing::TestWithParam<ResizeCase> {};

// The RGB and RGBA paths are separate code (each with its own vector loop); both compute the same
// integers per channel, so an RGB resize equals the colour channels of the RGBA resize of that picture.
TEST_P(ChannelAgreementTest, RgbEqualsTheColourChannelsOfRgba) {
    const ResizeCase c = GetParam();
    const size_t pixels = static_cast<size_t>(c.sourceWidth) * c.sourceHeight;
    std::vector<uint8_t> rgb(pixels * 3);
    std::vector<uint8_t> rgba(pixels * 4);
    uint32_t seed = 99;
    for (size_t i = 0; i < pixels; ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t v = static_cast<uint8_t>(seed >> 24);
            rgba[i * 4 + ch] = v;
            if (ch < 3) rgb[i * 3 + ch] = v;
        }
    }
    const size_t out = static_cast<size_t>(c.width) * c.height;
    std::vector<uint8_t> rgbOut(out * 3);
    std::vector<uint8_t> rgbaOut(out * 4);
    ResizeBilinearPixels(rgb.data(), c.sourceWidth, c.sourceHeight, 3, rgbOut.data(), c.width, c.height);
    ResizeBilinearPixels(rgba.data(), c.sourceWidth, c.sourceHeight, 4, rgbaOut.data(), c.width, c.height);
    for (size_t i = 0; i < out; ++i) {
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(rgbOut[i * 3 + ch], rgbaOut[i * 4 + ch]) << "pixel " << i << " channel " << ch;
    }
}

// The exact bilinear value at a destination pixel, in doubles, with the edge clamping of the header.
double ExactValue(const std::vector<uint8_t>& source, int sw, int sh, int channels, int dw, int dh, int dx,
                  int dy, int channel) {
    auto axis = [](int d, int sourceSize, int destinationSize, int& i0, int& i1, double& f) {
        const double s = (d + 0.5) * sourceSize / destinationSize - 0.5;
        i0 = static_cast<int>(std::floor(s));
        f = s - i0;
        if (i0 < 0) i0 = 0, f = 0;
        if (i0 >= sourceSize - 1) i0 = sourceSize - 1, f = 0;
        i1 = std::min(i0 + 1, sourceSize - 1);
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(dx, sw, dw, x0, x1, fx);
    axis(dy, sh, dh, y0, y1, fy);
    auto at = [&](int x, int y) { return source[(static_cast<size_t>(y) * sw + x) * channels + channel]; };
    const double bottom = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double top = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return bottom * (1 - fy) + top * fy;
}

// The integers every path computes, in plain scalar code with the library's floor and round: 11-bit
// weights from the position taken in float, a 15-bit row along x, then the high halves of the vertical
// products rounded to a byte. Pins the exact bytes, which the comparison with the exact mean (within 1)
// would let drift.
int FixedPointValue(const std::vector<uint8_t>& source, int sw, int sh, int channels, int dw, int dh, int dx,
                    int dy, int channel) {
    auto axis = [](int d, int sourceSize, int destinationSize, int& i0, int& i1, int& w0, int& w1) {
        const double scale = static_cast<double>(sourceSize) / destinationSize;
        const float s = static_cast<float>((d + 0.5) * scale - 0.5);
        i0 = static_cast<int>(std::floor(s));
        float f = s - static_cast<float>(i0);
        if (i0 < 0) i0 = 0, f = 0;
        if (i0 >= sourceSize - 1) i0 = sourceSize - 1, f = 0;
        i1 = std::min(i0 + 1, sourceSize - 1);
        w1 = static_cast<int>(std::lround(f * 2048));
        w0 = 2048 - w1;
    };
    int x0, x1, xw0, xw1, y0, y1, yw0, yw1;
    axis(dx, sw, dw, x0, x1, xw0, xw1);
    axis(dy, sh, dh, y0, y1, yw0, yw1);
    auto at = [&](int x, int y) { return source[(static_cast<size_t>(y) * sw + x) * channels + channel]; };
    const int h0 = (at(x0, y0) * xw0 + at(x1, y0) * xw1) >> 4;
    const int h1 = (at(x0, y1) * xw0 + at(x1, y1) * xw1) >> 4;
    return std::clamp((((h0 * yw0) >> 16) + ((h1 * yw1) >> 16) + 2) >> 2, 0, 255);
}

// Noise pixels, so that a vector path taking a wrong neighbour, channel or weight is far off, over sizes
// that run the vector loops, their ends at the row's right edge, and the plain tails.
TEST(BilinearResizeTest, EveryPathGivesTheFixedPointBytesWithinOneOfTheExactMean) {
    const ResizeCase cases[] = {{4000, 9, 1333, 3}, {97, 61, 31, 20}, {13, 7, 40, 19}, {9, 5, 9, 5},
                                {640, 3, 641, 2},   {3, 2, 17, 3},    {1, 1, 6, 2}};
    for (const ResizeCase& c : cases) {
        for (int channels : {3, 4}) {
            std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight * channels);
            uint32_t seed = 7;
            for (uint8_t& v : source) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<uint8_t>(seed >> 24);
            }
            std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * channels);
            ResizeBilinearPixels(source.data(), c.sourceWidth, c.sourceHeight, channels, out.data(), c.width,
                                 c.height);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    for (int ch = 0; ch < channels; ++ch) {
                        const double exact = ExactValue(source, c.sourceWidth, c.sourceHeight, channels,
                                                        c.width, c.height, x, y, ch);
                        const int got = out[(static_cast<size_t>(y) * c.width + x) * channels + ch];
                        ASSERT_EQ(got, FixedPointValue(source, c.sourceWidth, c.sourceHeight, channels,
                                                       c.width, c.height, x, y, ch))
                            << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height
                            << ", " << channels << " channels, at " << x << "," << y << " channel " << ch;
                        ASSERT_LE(std::abs(got - exact), 1.0)
                            << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height
                            << ", " << channels << " channels, at " << x << "," << y << " channel " << ch;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChannelAgreementTest,
                         ::testing::Values(ResizeCase{97, 61, 31, 20}, ResizeCase{13, 7, 40, 19},
                                           ResizeCase{2, 2, 5, 3}, ResizeCase{300, 4, 99, 4},
                                           ResizeCase{5, 5, 5, 5}, ResizeCase{1, 3, 4, 2}));

}  // namespace
}  // namespace arcon::graphics
