/*
 * Checks how a picked picture is shrunk, wrapped as a sprite and copied into readable memory.
 * Shrinking looks at the byte size first: above the limit the sides are divided by a whole factor,
 * and a second time if the result is still too large. The reduced copy must match that in-place
 * path byte for byte, so the two have to change together. The readable copy goes through a
 * temporary render target and must put back the target that was active before it.
 */
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include <gtest/gtest.h>

#include "media/new_image_manager.h"
#include "media/readable_copy.h"
#include "platform/graphics/render_texture.h"
#include "platform/graphics/texture.h"

namespace arcon::media {
namespace {

using graphics::MipChain;
using graphics::Texture;
using graphics::TextureFormat;

TEST(PictureReductionTest, LimitIsStrictlyAbove1900000Bytes) {
    EXPECT_FALSE(NewImageManager::AboveReductionLimit(1'900'000));
    EXPECT_TRUE(NewImageManager::AboveReductionLimit(1'900'001));
    EXPECT_FALSE(NewImageManager::AboveReductionLimit(0));

    Texture atLimit(950, 500, TextureFormat::RGBA32, MipChain::No);  // exactly 1,900,000 bytes
    NewImageManager::ReducePictureSize(atLimit);
    EXPECT_EQ(atLimit.width(), 950);
    EXPECT_EQ(atLimit.height(), 500);
}

// targetside sets the factor and is not an upper bound: widths of 1333 and 1500 are accepted
// results for a target of 1024.
struct ScaleCase {
    int width, height, targetside, expectedWidth, expectedHeight;
};

class ScaleTextureTest : public ::testing::TestWithParam<ScaleCase> {};

// The factor is the longer side, here the width, divided by the target in whole numbers; both
// sides are then divided by it, again dropping the remainder. 4000 x 3000 for 1024 gives 4000 /
// 1024 = 3, hence 1333 x 1000. 5000 x 2 gives factor 4, where 2 / 4 would be 0 and is held at 1.
TEST_P(ScaleTextureTest, DividesByTheIntegerFactor) {
    const ScaleCase c = GetParam();
    Texture texture(c.width, c.height, TextureFormat::RGBA32, MipChain::No);
    NewImageManager::ScaleTexture(texture, c.targetside);
    EXPECT_EQ(texture.width(), c.expectedWidth);
    EXPECT_EQ(texture.height(), c.expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleTextureTest,
                         ::testing::Values(ScaleCase{4000, 3000, 1024, 1333, 1000},  // factor 3
                                           ScaleCase{1333, 1000, 512, 666, 500},     // factor 2
                                           ScaleCase{1500, 1000, 1024, 1500, 1000},  // factor 1
                                           ScaleCase{800, 600, 1024, 800, 600},      // factor 0 counts as 1
                                           ScaleCase{5000, 2, 1024, 1250, 1}));      // a side keeps a pixel

// The numbers fit target sides of 1024 and then 512. The photo goes from 4000 to 1333 and then, as
// 1333 / 512 = 2, to 666, and its mip chain is counted for the new size.
TEST(PictureReductionTest, ReducesInOneOrTwoSteps) {
    Texture photo(4000, 3000, TextureFormat::RGBA32, MipChain::Full);
    NewImageManager::ReducePictureSize(photo);  // 1333 x 1000 still holds about 7 MB
    EXPECT_EQ(photo.width(), 666);
    EXPECT_EQ(photo.height(), 500);
    EXPECT_EQ(photo.mipmapCount(), graphics::FullMipCount(666, 500));

    Texture wide(1500, 1000, TextureFormat::RGBA32, MipChain::No);
    NewImageManager::ReducePictureSize(wide);  // factor 1 keeps 1500 x 1000, then factor 2
    EXPECT_EQ(wide.width(), 750);
    EXPECT_EQ(wide.height(), 500);

    // A second step would take 1050 / 512 = 2 and give 525 x 75; ending at 1050 x 150 shows that
    // the limit is tested again before it.
    Texture oneStep(2100, 300, TextureFormat::RGBA32, MipChain::No);  // 2,520,000 bytes, then 630,000
    NewImageManager::ReducePictureSize(oneStep);
    EXPECT_EQ(oneStep.width(), 1050);
    EXPECT_EQ(oneStep.height(), 150);
}

// The copy made while publishing must be what reducing a full copy in place gives, without that copy.
TEST(PictureReductionTest, ReducedCopyEqualsReducingACopy) {
    struct Case {
        int width, height;
        TextureFormat format;
        MipChain mips;
        bool readable;
    };
    const Case cases[] = {{4000, 3000, TextureFormat::RGBA32, MipChain::Full, false},  // two steps
                          {2100, 300, TextureFormat::RGB24, MipChain::No, true},       // one step
                          {900, 500, TextureFormat::RGBA32, MipChain::No, true}};      // within the limit
    for (const Case& c : cases) {
        Texture source(c.width, c.height, c.format, c.mips);
        source.SetName("photo");
        std::span<uint8_t> level0 = source.MipData(0);
        for (size_t i = 0; i < level0.size(); ++i) level0[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        // Marked after the fill, because level 0 is first written through the mutable view.
        if (!c.readable) source.MarkNonReadable();
        // An independent copy, reduced in place, serves as the reference; source has to keep its
        // full size for the call under test.
        Texture expected = source;
        NewImageManager::ReducePictureSize(expected);

        const std::shared_ptr<Texture> copy = NewImageManager::ReducedCopy(source);
        EXPECT_EQ(source.width(), c.width) << "the source stays as it was";
        EXPECT_EQ(copy->width(), expected.width());
        EXPECT_EQ(copy->height(), expected.height());
        EXPECT_EQ(copy->format(), c.format);
        EXPECT_EQ(copy->mipmapCount(), expected.mipmapCount());
        EXPECT_EQ(copy->isReadable(), c.readable);
        EXPECT_EQ(copy->name(), "photo");
        const std::span<const uint8_t> got = std::as_const(*copy).MipData(0);
        const std::span<const uint8_t> want = std::as_const(expected).MipData(0);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
            << c.width << " x " << c.height;
    }
}

TEST(LoadSpriteFromTextureTest, WholeTextureCentredPivotAndNoneSkipped) {
    auto a = std::make_shared<Texture>(30, 20);
    auto b = std::make_shared<Texture>(5, 5);
    auto sprite = NewImageManager::LoadSpriteFromTexture(a);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 30, 20}));
    EXPECT_EQ(sprite->pivot(), (engine::Vector2{0.5f, 0.5f}));
    EXPECT_EQ(sprite->pixelsPerUnit(), 100.0f);
    EXPECT_EQ(NewImageManager::LoadSpriteFromTexture(std::shared_ptr<Texture>{}), nullptr);

    // Empty entries are left out rather than kept as null, so positions shift: b is third in the
    // input and second in the result.
    auto sprites =
        NewImageManager::LoadSpriteFromTexture(std::vector<std::shared_ptr<Texture>>{a, nullptr, b});
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->texture(), a);
    EXPECT_EQ(sprites[1]->texture(), b);
}

TEST(ReadableCopyTest, KeepsColoursDropsAlphaAndRestoresTheActiveTarget) {
    Texture source(5, 3, TextureFormat::RGBA32, MipChain::Full);
    std::vector<graphics::Color32> pixels;
    // Alpha runs from 0 to 140 and never reaches 255, so the opaque result below cannot come from
    // the source's own alpha.
    for (int i = 0; i < 15; ++i) {
        pixels.push_back({static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 3),
                          static_cast<uint8_t>(i), static_cast<uint8_t>(i * 10)});
    }
    source.SetPixels32(pixels);
    source.Apply(graphics::MakeNoLongerReadable::Yes);

    graphics::RenderTexture screenTarget(2, 2);
    graphics::RenderTexture::SetActive(&screenTarget);
    std::vector<int> steps;
    std::vector<graphics::RenderTexture*> activeAt;
    // The callback gets step numbers from 1, so activeAt[4] was taken at step 5 and activeAt[5] at
    // step 6, by which time the earlier target is back.
    auto copy = ReadableCopy(source, [&](int step) {
        steps.push_back(step);
        activeAt.push_back(graphics::RenderTexture::active());
    });
    EXPECT_EQ(graphics::RenderTexture::active(), &screenTarget);
    // screenTarget is local to this test, so the active pointer is cleared before it goes out of
    // scope.
    graphics::RenderTexture::SetActive(nullptr);
    EXPECT_EQ(graphics::RenderTexture::TemporariesInUse(), 0);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(activeAt[4], &screenTarget);  // the temporary target is active while it is read
    EXPECT_EQ(activeAt[5], &screenTarget);

    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isReadable());
    EXPECT_EQ(copy->format(), TextureFormat::RGB24);
    EXPECT_EQ(copy->mipmapCount(), 1);
    EXPECT_EQ(copy->width(), 5);
    EXPECT_EQ(copy->height(), 3);
    std::vector<graphics::Color32> copied = copy->GetPixels32();
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(copied[i], (graphics::Color32{pixels[i].r, pixels[i].g, pixels[i].b, 255})) << i;
    }
    EXPECT_FALSE(source.isReadable());
}

// Pictures whose copy takes a block of its own, of both formats and of a size that no chunk of the
// parallel copy divides, each copied twice so that the second copy writes into the block the first one
// gave back: every pixel is the source's, none is left from before.
TEST(ReadableCopyTest, CopiesLargePicturesWholeIntoNewAndReusedBlocks) {
    for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::RGB24}) {
        const int width = 1501;
        const int height = 1003;
        const int channels = format == TextureFormat::RGBA32 ? 4 : 3;
        for (int round = 0; round < 2; ++round) {
            Texture source(width, height, format, MipChain::No);
            std::span<uint8_t> bytes = source.MipData(0);
            for (size_t i = 0; i < bytes.size(); ++i) {
                // The second round adds 7 before the halving, which moves each byte by 3 or 4
                // modulo 256. A byte left over from the first round therefore cannot match in the
                // second.
                bytes[i] = static_cast<uint8_t>((i * 31 + i / 4099 + static_cast<size_t>(round) * 7) >> 1);
            }
            source.Apply(graphics::MakeNoLongerReadable::Yes);
            auto copy = ReadableCopy(source);
            ASSERT_NE(copy, nullptr);
            std::span<const uint8_t> rgb = std::as_const(*copy).MipData(0);
            ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
            for (size_t p = 0; p < rgb.size() / 3; ++p) {
                for (size_t c = 0; c < 3; ++c) {
                    // Source pixels lie channels bytes apart and copied ones 3 apart: pixel 10 of
                    // an RGBA32 source starts at byte 40 and lands at byte 30.
                    ASSERT_EQ(rgb[p * 3 + c], bytes[p * channels + c]) << "pixel " << p << " round " << round;
                }
            }
        }
    }
}

}  // namespace
}  // namespace arcon::media
