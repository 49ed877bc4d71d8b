#include "platform/graphics/bilinear_resize.h"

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

    std::vector<uint8_t> serial(33 * 20 * 3);
    std::vector<uint8_t> parallel(serial.size());
    WorkerPool pool(4);
    ResizeBilinearPixels(source.data(), w, h, 3, serial.data(), 33, 20);
    ResizeBilinearPixels(source.data(), w, h, 3, parallel.data(), 33, 20, &pool);
    EXPECT_EQ(serial, parallel);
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
