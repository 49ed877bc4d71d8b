/*
 * Exercises pixel storage along its whole path: the byte count and mip chain of a texture, what
 * its pixel calls return before and after it is made unreadable, and the trip of colours from one
 * texture through a render target into another. A last test creates sprites over a shared texture.
 * The active target and the pool of temporaries are static state, so the test that uses them
 * restores the first and releases what it took from the second.
 */
#include "platform/graphics/texture.h"

#include <gtest/gtest.h>

#include "platform/graphics/render_texture.h"
#include "platform/graphics/sprite.h"

namespace arcon::graphics {
namespace {

TEST(TextureTest, RawDataHoldsEveryMipLevel) {
    // 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1 on each side: 1,333,214 pixels of four bytes.
    Texture withMips(1000, 1000, TextureFormat::RGBA32, MipChain::Full);
    EXPECT_EQ(withMips.mipmapCount(), 10);
    EXPECT_EQ(withMips.rawDataSize(), 5'332'856u);
    // Each level halves the side and rounds down, so level 4 is 1000 / 16 = 62.5, kept as 62.
    EXPECT_EQ(withMips.MipWidth(4), 62);

    Texture without(1000, 1000, TextureFormat::RGBA32, MipChain::No);
    EXPECT_EQ(without.mipmapCount(), 1);
    EXPECT_EQ(without.rawDataSize(), 4'000'000u);

    Texture rgb(4, 2, TextureFormat::RGB24, MipChain::Full);  // 4x2, 2x1, 1x1
    EXPECT_EQ(rgb.mipmapCount(), 3);
    EXPECT_EQ(rgb.rawDataSize(), (8u + 2u + 1u) * 3u);
}

TEST(TextureTest, PixelsRoundTripAndApplyBuildsTheChain) {
    Texture texture(2, 2, TextureFormat::RGBA32, MipChain::Full);
    // Pixels run row by row with x fastest: the second entry is (1, 0) and the third is (0, 1).
    texture.SetPixels32(
        std::vector<Color32>{{0, 0, 0, 0}, {100, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 40, 255}});
    EXPECT_EQ(texture.GetPixel(1, 0), (Color32{100, 0, 0, 255}));
    EXPECT_EQ(texture.GetPixel(0, 1), (Color32{0, 200, 0, 255}));
    texture.Apply();
    std::span<const uint8_t> top = texture.MipData(1);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0], 25);  // (0 + 100 + 0 + 0 + 2) / 4
    // Green averages to (200 + 2) / 4 = 50 and blue to (40 + 2) / 4 = 10, where the 2 rounds to
    // nearest.
    EXPECT_EQ(top[1], 50);
    EXPECT_EQ(top[2], 10);
    EXPECT_EQ(top[3], 191);  // (0 + 255 * 3 + 2) / 4

    std::vector<engine::Color> colors = texture.GetPixels();
    ASSERT_EQ(colors.size(), 4u);
    EXPECT_FLOAT_EQ(colors[2].g, 200 / 255.0f);
    texture.SetPixels(colors);
    EXPECT_EQ(texture.GetPixel(0, 1), (Color32{0, 200, 0, 255}));
}

TEST(TextureTest, NotReadableRefusesProcessorAccess) {
    Texture texture(2, 2);
    texture.Apply(MakeNoLongerReadable::Yes);
    EXPECT_FALSE(texture.isReadable());
    EXPECT_TRUE(texture.GetPixels32().empty());
    EXPECT_TRUE(texture.GetPixels().empty());
    // The size still counts four pixels plus the one-pixel level, at four bytes each, although
    // reads now come back empty.
    EXPECT_EQ(texture.rawDataSize(), (4u + 1u) * 4u);
}

TEST(RenderTextureTest, BlitAndReadPixelsCopyColoursAndThePoolReusesTargets) {
    Texture source(3, 2, TextureFormat::RGB24, MipChain::No);
    std::vector<Color32> pixels;
    for (int i = 0; i < 6; ++i) pixels.push_back({uint8_t(i * 40), uint8_t(255 - i), uint8_t(i), 255});
    source.SetPixels32(pixels);
    // Giving up processor access must not stop the blit below from using this source.
    source.MarkNonReadable();

    RenderTexture* target =
        RenderTexture::GetTemporary(3, 2, 0, RenderTextureFormat::Default, RenderTextureReadWrite::Linear);
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 1);
    Blit(source, *target);
    RenderTexture* before = RenderTexture::active();
    // ReadPixels copies from the active target, so it is set first and the previous one put back
    // before the release.
    RenderTexture::SetActive(target);
    Texture copy(3, 2, TextureFormat::RGBA32, MipChain::No);
    copy.ReadPixels(engine::Rect{0, 0, 3, 2}, 0, 0);
    RenderTexture::SetActive(before);
    RenderTexture::ReleaseTemporary(target);
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0);
    // RGB24 stores no alpha, so this match relies on the inputs all having alpha 255.
    EXPECT_EQ(copy.GetPixels32(), pixels);

    RenderTexture* again =
        RenderTexture::GetTemporary(3, 2, 0, RenderTextureFormat::Default, RenderTextureReadWrite::Linear);
    // Compares pointers: an equal request must get back the very object released above.
    EXPECT_EQ(again, target);
    RenderTexture::ReleaseTemporary(again);
    RenderTexture::ReleaseUnusedTemporaries();
}

TEST(SpriteTest, CreateChecksItsRectangle) {
    auto texture = std::make_shared<Texture>(40, 20);
    auto sprite = Sprite::Create(texture, engine::Rect{0, 0, 40, 20}, engine::Vector2{0.5f, 0.5f});
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->pixelsPerUnit(), 100.0f);
    EXPECT_EQ(sprite->texture(), texture);
    // One pixel wider than the 40-pixel texture, so no sprite is made.
    EXPECT_EQ(Sprite::Create(texture, engine::Rect{0, 0, 41, 20}, {}), nullptr);
    EXPECT_EQ(Sprite::Create(nullptr, engine::Rect{0, 0, 1, 1}, {}), nullptr);
}

}  // namespace
}  // namespace arcon::graphics
