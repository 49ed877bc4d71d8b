/*
 * Feeds generated pictures to the grey decoder and then passes the decoded result to the detail
 * rating and the difference hash, so the analysis tests depend on decoding as well. Refusals are
 * checked by error code, because the kind of failure matters and not just that there was one. A
 * separate test covers reading and writing HTTP dates.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "local_services/http_date.h"
#include "local_services/picture_analysis.h"
#include "local_services/picture_decoder.h"
#include "local_services/test_pictures.h"

namespace arcon::local_services::testing {
namespace {

// For pictures that are expected to decode. A failure is recorded but does not stop the test,
// which goes on with an empty picture.
GreyPicture Decode(const Bytes& bytes) {
    auto p = DecodeGreyPicture(bytes);
    EXPECT_TRUE(p) << p.error().message;
    return p ? *p : GreyPicture{};
}

TEST(PictureDecoderTest, AcceptsRgbAndGreyRefusesTheRest) {
    EXPECT_EQ(Decode(MakePng(5, 3, PngKind::Rgb, RampLeftBright)).width, 5);
    EXPECT_EQ(Decode(MakePng(5, 3, PngKind::Grey, RampLeftBright)).height, 3);
    GreyPicture jpeg = Decode(MakeJpeg(16, 8, JpegKind::Rgb, Flat));
    EXPECT_EQ(jpeg.pixels.size(), 128u);
    EXPECT_NEAR(jpeg.At(3, 3), 128, 2);

    struct Case {
        const char* what;
        Bytes bytes;
        ErrorCode code;
    };
    Bytes truncated = MakePng(32, 32, PngKind::Rgb, RampLeftBright);
    truncated.resize(truncated.size() / 2);
    // The two size cases fail for different reasons: 16385 is one over the width bound, while
    // 10001 x 10000 keeps both sides under 16384 but comes to 100010000 pixels.
    const Case cases[] = {
        {"RGBA", MakePng(4, 4, PngKind::Rgba, Flat), ErrorCode::Unsupported},
        {"palette", MakePng(4, 4, PngKind::Palette, Flat), ErrorCode::Unsupported},
        {"CMYK", MakeJpeg(8, 8, JpegKind::Cmyk, Flat), ErrorCode::Unsupported},
        {"wider than 16384", PngClaimingSize(16385, 1), ErrorCode::TooLarge},
        {"over 100 megapixels", PngClaimingSize(10001, 10000), ErrorCode::TooLarge},
        {"truncated", truncated, ErrorCode::Invalid},
        {"not a picture", Bytes{'G', 'I', 'F', '8', '9', 'a'}, ErrorCode::Invalid},
        {"empty", Bytes{}, ErrorCode::Invalid},
    };
    for (const Case& c : cases) {
        auto p = DecodeGreyPicture(c.bytes);
        ASSERT_FALSE(p) << c.what;
        EXPECT_EQ(p.error().code, c.code) << c.what << ": " << p.error().message;
    }
}

// Gives no bytes when the file cannot be opened, so callers must check for that.
Bytes ReadData(const std::string& name) {
    std::ifstream in(std::string(ARCON_TEST_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PictureDecoderTest, JpegWarningsPassButAFatalErrorAfterOneDoesNot) {
    // Cut short, a JPEG still decodes whole (the decoder warns and fills in the missing rows).
    Bytes cut = MakeJpeg(64, 64, JpegKind::Rgb, RampLeftBright);
    cut.resize(cut.size() * 2 / 3);
    auto p = DecodeGreyPicture(cut);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->pixels.size(), 64u * 64u);

    // A warning, then an undefined Huffman table: nothing was decoded, so nothing may be accepted.
    Bytes broken = ReadData("fuzz/jpeg/fatal_error_after_warning.jpg");
    // Empty input is refused as Invalid too, so without this check a missing data file would pass
    // for a refused picture.
    ASSERT_FALSE(broken.empty());
    auto refused = DecodeGreyPicture(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Invalid);
}

TEST(PictureAnalysisTest, RatingFollowsDetail) {
    PictureDetail flat = MeasureDetail(Decode(MakeJpeg(200, 150, JpegKind::Rgb, Flat, 75)));
    EXPECT_TRUE(flat.flat);
    EXPECT_EQ(flat.trackingRating, 0);

    // Dividing by 3 draws each point of the pattern as a 3 x 3 block: columns 0, 1 and 2 all read
    // column 0, and 300 pixels show 100 steps.
    PictureDetail rich = MeasureDetail(
        Decode(MakePng(300, 300, PngKind::Grey, [](int x, int y) { return RampLeftBright(x / 3, y / 3); })));
    EXPECT_FALSE(rich.flat);
    EXPECT_EQ(rich.trackingRating, 5);

    // One small square on a plain ground: a little detail.
    PictureDetail sparse = MeasureDetail(Decode(MakePng(128, 128, PngKind::Grey, [](int x, int y) {
        return static_cast<uint8_t>(x >= 60 && x < 68 && y >= 60 && y < 68 ? 250 : 20);
    })));
    EXPECT_FALSE(sparse.flat);
    EXPECT_GE(sparse.trackingRating, 1);
    EXPECT_LE(sparse.trackingRating, 2);
}

TEST(PictureAnalysisTest, DifferenceHashSeesThroughReencodingButNotMirroring) {
    uint64_t png = DifferenceHash(Decode(MakePng(64, 64, PngKind::Rgb, RampLeftBright)));
    // The same ramp scaled up: column 199 reads 199 * 64 / 200 = 63, the last column of the
    // 64-pixel original. Size, format and quality change, the picture does not.
    uint64_t jpeg = DifferenceHash(Decode(MakeJpeg(
        200, 200, JpegKind::Rgb, [](int x, int y) { return RampLeftBright(x * 64 / 200, y * 64 / 200); },
        60)));
    uint64_t mirrored = DifferenceHash(Decode(MakePng(64, 64, PngKind::Rgb, RampRightBright)));
    EXPECT_LE(HammingDistance(png, jpeg), kNearIdenticalBits);
    // More than half of the 64 bits must differ.
    EXPECT_GT(HammingDistance(png, mirrored), 32);
}

TEST(HttpDateTest, ReadsOnlyTheRfc1123Form) {
    auto t = ParseHttpDate("Tue, 10 Dec 2019 08:05:09 GMT");
    ASSERT_TRUE(t);
    EXPECT_EQ(FormatHttpDate(*t), "Tue, 10 Dec 2019 08:05:09 GMT");
    EXPECT_EQ(FormatIsoDay(*t), "2019-12-10");
    // These are near misses as well as other formats: an hour without its leading zero, a day that
    // February lacks, hour 24, a trailing space, and the years 1 and 9869 despite their four
    // digits.
    for (const char* bad :
         {"", "Tue, 10 Dec 2019 08:05:09 UTC", "Tue, 10 Dec 2019 8:05:09 GMT",
          "Tue, 31 Feb 2019 08:05:09 GMT", "Tue, 10 Dex 2019 08:05:09 GMT", "Xyz, 10 Dec 2019 08:05:09 GMT",
          "Tue, 10 Dec 2019 24:05:09 GMT", "2019-12-10T08:05:09Z", "Tue, 10 Dec 2019 08:05:09 GMT ",
          "Tue, 10 Dec 9869 08:05:09 GMT", "Tue, 10 Dec 0001 08:05:09 GMT"})
        EXPECT_FALSE(ParseHttpDate(bad)) << bad;
}

}  // namespace
}  // namespace arcon::local_services::testing
