/*
 * Checks encoding textures to PNG and JPEG and loading pictures back from memory and from files.
 * MakePicture builds a repeatable source picture; the round-trip tests encode it, decode it into a
 * 1x1 texture and compare, exactly for PNG and within a tolerance for JPEG. The malformed cases
 * feed damaged or oversized files to LoadImage and require a specific error code and an untouched
 * target texture. The file test covers the loading options, scaling down and a missing path.
 */
#include "platform/graphics/image_conversion.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::graphics {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers must check for it.
std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream in(std::string(ARCON_TEST_DATA) + "/graphics/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture with smooth areas, edges and a little noise, so both codecs have real work.
Texture MakePicture(int width, int height, TextureFormat format) {
    Texture texture(width, height, format, MipChain::No);
    std::vector<Color32> pixels;
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The
            // next line takes it from the upper bits and maps it to -3..3.
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 7) - 3;
            // Noise can push red below zero at the left edge: -3 at x = 0 would wrap to 253 as a
            // byte, hence the clamp below.
            const int r = x * 255 / width + noise;
            const int g = y * 255 / height;
            // A checkerboard of 8-pixel squares supplies the hard edges.
            const int b = (x / 8 + y / 8) % 2 ? 200 : 40;
            pixels.push_back({static_cast<uint8_t>(std::clamp(r, 0, 255)), static_cast<uint8_t>(g),
                              static_cast<uint8_t>(b), static_cast<uint8_t>((x * 7 + y) & 255)});
        }
    }
    texture.SetPixels32(pixels);
    return texture;
}

class PngRoundTripTest : public ::testing::TestWithParam<TextureFormat> {};

// Byte 25 is the colour type because 8 signature bytes, 8 of chunk length and type, 8 of width and
// height and 1 of bit depth come before it.
TEST_P(PngRoundTripTest, IsExactAndKeepsRowOrder) {
    Texture source = MakePicture(37, 23, GetParam());
    auto png = EncodeToPNG(source);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    // Colour type in the header: 2 truecolour, 6 truecolour with alpha.
    EXPECT_EQ((*png)[25], GetParam() == TextureFormat::RGB24 ? 2 : 6);
    // Starting at 1x1 with a full chain shows that loading takes the size from the picture and
    // rebuilds the mip levels to match.
    Texture decoded(1, 1, GetParam(), MipChain::Full);
    ASSERT_TRUE(LoadImage(decoded, *png).has_value());
    EXPECT_EQ(decoded.width(), 37);
    EXPECT_EQ(decoded.height(), 23);
    EXPECT_EQ(decoded.mipmapCount(), FullMipCount(37, 23));
    // Both textures have the same format, so the alpha that RGB24 cannot hold is missing on both
    // sides and does not upset the comparison.
    EXPECT_EQ(decoded.GetPixels32(), source.GetPixels32());
}

INSTANTIATE_TEST_SUITE_P(Formats, PngRoundTripTest,
                         ::testing::Values(TextureFormat::RGB24, TextureFormat::RGBA32));

TEST(JpegRoundTripTest, KeepsSizeAndColoursWithinTolerance) {
    Texture source = MakePicture(64, 48, TextureFormat::RGBA32);
    auto jpeg = EncodeToJPG(source);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
    Texture decoded(1, 1, TextureFormat::RGB24, MipChain::No);
    ASSERT_TRUE(LoadImage(decoded, *jpeg).has_value());
    ASSERT_EQ(decoded.width(), 64);
    ASSERT_EQ(decoded.height(), 48);
    // Quality 75 with 4:2:0 chroma is lossy: compare the mean error per channel, and the row order through
    // the green ramp that rises with y.
    std::vector<Color32> a = source.GetPixels32();
    std::vector<Color32> b = decoded.GetPixels32();
    double error = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The byte channels are promoted to int before subtracting, so differences may be
        // negative. Alpha is left out because JPEG does not carry it.
        error += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
    }
    EXPECT_LT(error / (a.size() * 3.0), 12.0);
    // Rows 2 and 45 mirror each other in a picture 48 high. The source green there is 2 * 255 / 48
    // = 10 and 45 * 255 / 48 = 239, so a flipped picture would fail both checks.
    EXPECT_LT(decoded.GetPixel(10, 2).g, 30);
    EXPECT_GT(decoded.GetPixel(10, 45).g, 220);

    // A smaller result shows that the quality argument reaches the encoder.
    auto low = EncodeToJPG(source, 10);
    ASSERT_TRUE(low.has_value());
    EXPECT_LT(low->size(), jpeg->size());
}

TEST(EncodeTest, RefusesTexturesThatAreNotReadable) {
    Texture texture = MakePicture(4, 4, TextureFormat::RGB24);
    texture.MarkNonReadable();
    EXPECT_FALSE(EncodeToPNG(texture).has_value());
    EXPECT_FALSE(EncodeToJPG(texture).has_value());
}

// The path is relative to the graphics test data folder, which is why one case climbs out of it
// with "..".
struct MalformedCase {
    const char* file;
    ErrorCode code;
};

class MalformedPictureTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPictureTest, LeavesTheTextureUnchanged) {
    std::vector<uint8_t> bytes = ReadData(GetParam().file);
    // Without this check a missing data file would reach the decoder as empty input and look like
    // a decoding failure.
    ASSERT_FALSE(bytes.empty()) << GetParam().file;
    Texture texture = MakePicture(5, 3, TextureFormat::RGBA32);
    // A copy taken before loading, so that a decoder writing some rows before it fails is caught
    // even if the size stays the same.
    const std::vector<Color32> before = texture.GetPixels32();
    auto loaded = LoadImage(texture, bytes);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().code, GetParam().code) << loaded.error().message;
    EXPECT_EQ(texture.width(), 5);
    EXPECT_EQ(texture.height(), 3);
    EXPECT_EQ(texture.GetPixels32(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedPictureTest,
                         ::testing::Values(MalformedCase{"not_a_picture.png", ErrorCode::Unsupported},
                                           MalformedCase{"truncated.png", ErrorCode::Invalid},
                                           MalformedCase{"bad_crc.png", ErrorCode::Invalid},
                                           MalformedCase{"side_over_limit.png", ErrorCode::TooLarge},
                                           MalformedCase{"megapixels_over_limit.png", ErrorCode::TooLarge},
                                           MalformedCase{"truncated.jpg", ErrorCode::Invalid},
                                           // Found by fuzzing: a fatal error behind a warning left rows
                                           // unwritten while the decoder reported success.
                                           MalformedCase{"../fuzz/jpeg/fatal_error_after_warning.jpg",
                                                         ErrorCode::Invalid},
                                           MalformedCase{"side_over_limit.jpg", ErrorCode::TooLarge},
                                           MalformedCase{"megapixels_over_limit.jpg", ErrorCode::TooLarge}));

TEST(LoadPictureFileTest, LoadsWithOptionsAndScalesToMaxSize) {
    const std::string path = std::string(ARCON_TEST_DATA) + "/graphics/small.jpg";
    PictureFileOptions options;
    options.readability = Readability::NotReadable;
    options.name = "small";
    auto texture = LoadPictureFile(path, options);
    ASSERT_TRUE(texture.has_value()) << texture.error().message;
    EXPECT_EQ((*texture)->width(), 16);
    EXPECT_EQ((*texture)->height(), 8);
    EXPECT_FALSE((*texture)->isReadable());
    EXPECT_EQ((*texture)->name(), "small");
    EXPECT_EQ((*texture)->mipmapCount(), FullMipCount(16, 8));

    // The longer side is brought to 4 and the shape kept: 16x8 becomes 4x2.
    options.maxSize = 4;
    auto small = LoadPictureFile(path, options);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ((*small)->width(), 4);
    EXPECT_EQ((*small)->height(), 2);

    auto missing = LoadPictureFile("/nonexistent/picture.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

}  // namespace
}  // namespace arcon::graphics
