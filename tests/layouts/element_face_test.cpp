#include "layouts/element_face.h"

#include <string>

#include <gtest/gtest.h>

#include "layouts/element_kind.h"

namespace arcon::layouts {
namespace {

struct FitCase {
    std::string text;
    int expected;
};

class FittingFontSizeTest : public ::testing::TestWithParam<FitCase> {};

// A 120 × 120 box from 32 down to 8, normal face: 0.6 em a glyph, 1.17 em a line.
TEST_P(FittingFontSizeTest, LargestSizeWhoseWrappedLinesFitTheBox) {
    EXPECT_EQ(FittingFontSize(GetParam().text, ui::FontStyle::Normal, 120, 120, 32, 8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FittingFontSizeTest,
    ::testing::Values(
        // Empty and short texts keep the largest size.
        FitCase{"", 32}, FitCase{"Да", 32},
        // Ten glyphs on one line need 120 / (10 × 0.6) = 20.
        FitCase{"абвгдежзий", 20},
        // Two words of five: one line at 20, or two lines of five at 32 (2 × 1.17 × 32 = 75 in 120).
        FitCase{"абвгд ежзий", 32},
        // Explicit line breaks count: four lines need 4 × 1.17 × size <= 120, so 25.
        FitCase{"а\nб\nв\nг", 25},
        // No text is so long that it goes below the smallest size.
        FitCase{std::string(2000, 'x'), 8}));

TEST(FittingFontSizeTest, BoldGlyphsAreWider) {
    EXPECT_LT(FittingFontSize("Instagram", ui::FontStyle::Bold, 108, 104, 34, 12),
              FittingFontSize("Instagram", ui::FontStyle::Normal, 108, 104, 34, 12));
}

// Every kind has a caption; the picture elements keep a white display, which their picture would take as
// its tint.
TEST(ElementLookTest, EveryKindHasACaptionAndPicturesStayUntinted) {
    for (const ElementKindInfo& info : AllElementKinds()) {
        SCOPED_TRACE(info.name);
        EXPECT_FALSE(LookOf(info.kind).caption.empty());
    }
    EXPECT_EQ(LookOf(ElementKind::Single).background, engine::Color::White());
    EXPECT_EQ(LookOf(ElementKind::Slideshow).background, engine::Color::White());
    EXPECT_NE(LookOf(ElementKind::Vk).background, engine::Color::White());
}

}  // namespace
}  // namespace arcon::layouts
