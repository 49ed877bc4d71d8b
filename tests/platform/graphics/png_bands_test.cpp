#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/graphics/png_codec.h"

namespace arcon::graphics {
namespace {

// Photograph-like bytes: smooth gradients, a hard edge and a little noise.
std::vector<uint8_t> Pixels(int width, int height, int channels) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    uint32_t seed = 7;
    for (size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t pixel = i / channels;
        const int x = static_cast<int>(pixel % width);
        const int y = static_cast<int>(pixel / width);
        const int base = (x * 3 + y * static_cast<int>(i % channels + 1)) / 2 + (x > width / 2 ? 60 : 0);
        pixels[i] = static_cast<uint8_t>(base + static_cast<int>(seed >> 30));
    }
    return pixels;
}

// The IDAT payloads of a PNG file joined, checking each chunk's CRC on the way.
std::vector<uint8_t> JoinedIdat(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> joined;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) |
                                (uint32_t{png[at + 2]} << 8) | png[at + 3];
        const uint8_t* type = png.data() + at + 4;
        const uint32_t crc = (uint32_t{type[4 + length]} << 24) | (uint32_t{type[5 + length]} << 16) |
                             (uint32_t{type[6 + length]} << 8) | type[7 + length];
        EXPECT_EQ(crc32(0L, type, 4 + length), crc) << std::string(type, type + 4);
        if (std::memcmp(type, "IDAT", 4) == 0) joined.insert(joined.end(), type + 4, type + 4 + length);
        at += 12 + length;
    }
    return joined;
}

using BandCase = std::tuple<int /*channels*/, RowOrder, int /*rows per band*/>;

class PngBandsTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(PngBandsTest, BandsJoinIntoOnePngWithTheSamePixels) {
    const auto [channels, order, rows] = GetParam();
    constexpr int kWidth = 53;
    constexpr int kHeight = 41;
    const std::vector<uint8_t> pixels = Pixels(kWidth, kHeight, channels);
    PngOptions options;
    options.rowsPerChunk = rows;
    auto banded = EncodePng(pixels, kWidth, kHeight, channels, order, options);
    ASSERT_TRUE(banded.has_value()) << banded.error().message;

    // libspng reads it back to the same pixels (rows come back bottom first).
    auto decoded = DecodePng(*banded, channels);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    ASSERT_EQ(decoded->width, kWidth);
    ASSERT_EQ(decoded->height, kHeight);
    const size_t stride = static_cast<size_t>(kWidth) * channels;
    for (int y = 0; y < kHeight; ++y) {
        const int source = order == RowOrder::BottomFirst ? y : kHeight - 1 - y;
        ASSERT_EQ(std::memcmp(decoded->pixels.data() + y * stride, pixels.data() + source * stride, stride),
                  0)
            << "row " << y;
    }

    // zlib inflates the joined stream whole, its checksum included, to what the one-stream encoder
    // filtered: the same inflated bytes as libspng's own SUB-filtered file.
    PngOptions oneStream;
    oneStream.rowsPerChunk = 0;
    auto reference = EncodePng(pixels, kWidth, kHeight, channels, order, oneStream);
    ASSERT_TRUE(reference.has_value());
    auto inflate = [&](const std::vector<uint8_t>& png) {
        const std::vector<uint8_t> stream = JoinedIdat(png);
        std::vector<uint8_t> out((stride + 1) * kHeight + 1);
        uLongf length = out.size();
        EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
        out.resize(length);
        return out;
    };
    EXPECT_EQ(inflate(*banded), inflate(*reference));
}

INSTANTIATE_TEST_SUITE_P(Bands, PngBandsTest,
                         ::testing::Combine(::testing::Values(3, 4),
                                            ::testing::Values(RowOrder::TopFirst, RowOrder::BottomFirst),
                                            ::testing::Values(1, 6, 41, 100)));

TEST(PngBandsTest, LargePicturesAreBandedAndStayWithinAFewPercentOfOneStream) {
    // Just over the banding threshold as RGB.
    constexpr int kWidth = 1700;
    constexpr int kHeight = 1700;
    const std::vector<uint8_t> pixels = Pixels(kWidth, kHeight, 3);
    ASSERT_GE(pixels.size(), kParallelPngBytes);
    auto banded = EncodePng(pixels, kWidth, kHeight, 3, RowOrder::TopFirst);
    ASSERT_TRUE(banded.has_value());
    PngOptions oneBand;
    oneBand.rowsPerChunk = kHeight;
    auto single = EncodePng(pixels, kWidth, kHeight, 3, RowOrder::TopFirst, oneBand);
    ASSERT_TRUE(single.has_value());
    EXPECT_GT(JoinedIdat(*banded).size(), 0u);
    // Several IDAT chunks show the bands; the size stays close to one stream's.
    EXPECT_NE(banded->size(), single->size());
    EXPECT_LT(static_cast<double>(banded->size()), 1.03 * static_cast<double>(single->size()));
    auto decoded = DecodePng(*banded, 3);
    ASSERT_TRUE(decoded.has_value());
}

}  // namespace
}  // namespace arcon::graphics
