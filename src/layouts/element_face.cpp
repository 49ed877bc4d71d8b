/*
 * Gives each element kind its colours and caption, and keeps captions and texts readable inside
 * their boxes. Font sizes are estimated by counting glyphs and lines, without measuring real text,
 * so the same helpers serve the fixed captions at build time and typed text later. The component
 * repeats its caption check on every update but works out a font size again only when the text has
 * changed.
 */
#include "layouts/element_face.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/engine/scene_object.h"

namespace arcon::layouts {

namespace {

// Maps channels of 0 to 255 onto 0 to 1 with full opacity; 119, for example, becomes about 0.467.
constexpr engine::Color Rgb(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            1};
}

constexpr engine::Color kDark = Rgb(40, 40, 46);
constexpr engine::Color kHint = Rgb(140, 140, 148);
constexpr engine::Color kDecoration = Rgb(141, 110, 99);
constexpr engine::Color kVideoIdle = Rgb(26, 26, 31);

// In the order of ElementKind.
constexpr std::array<ElementLook, 17> kLooks{{
    {Rgb(0, 119, 255), "VK"},
    {Rgb(225, 48, 108), "Instagram"},
    {Rgb(238, 130, 8), "OK"},
    {Rgb(37, 211, 102), "WhatsApp"},
    {Rgb(41, 169, 235), "Telegram"},
    {Rgb(24, 119, 242), "Facebook"},
    {Rgb(142, 36, 67), "Театр"},
    {Rgb(242, 183, 5), "Билеты", kDark},
    {Rgb(255, 0, 0), "YouTube"},
    {Rgb(126, 87, 194), "♪\nЗвук"},
    {engine::Color::White(), "Картинка", kHint},
    {engine::Color::White(), "Слайд-шоу", kHint},
    {Rgb(255, 248, 220), "Текст", kHint},
    {kDecoration, "Корзина"},
    {kDecoration, "Zozavuza"},
    {kDecoration, "DuzaDad"},
    {kDecoration, "Дом"},
}};

// DejaVu Sans averages a little over half an em a glyph, its bold face more; the estimate errs wide so that
// text stays in.
constexpr float kGlyphWidthEm = 0.6f;
constexpr float kBoldGlyphWidthEm = 0.72f;
constexpr float kLineHeightEm = 1.17f;

size_t CodePoints(std::string_view text) {
    // Counts the bytes that do not continue a UTF-8 character, so "Звук" is 8 bytes but 4 glyphs.
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

size_t LongestWord(std::string_view text) {
    size_t longest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // At the last word the search finds nothing and the end is clamped to the text's size;
        // start then passes the size and the loop stops. Empty text gives 0.
        const size_t end = std::min(text.find_first_of(" \n", start), text.size());
        longest = std::max(longest, CodePoints(text.substr(start, end - start)));
        start = end + 1;
    }
    return longest;
}

// The lines the text takes at `perLine` glyphs a line, wrapping at spaces and breaking longer words.
size_t LinesAt(std::string_view text, size_t perLine) {
    // Needs perLine of at least 1, or the loop that splits long words would never end. Empty text
    // counts as one line.
    size_t lines = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        size_t line = 1;
        size_t used = 0;
        size_t wordStart = 0;
        while (wordStart <= paragraph.size()) {
            const size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
            size_t word = CodePoints(paragraph.substr(wordStart, wordEnd - wordStart));
            wordStart = wordEnd + 1;
            // The 1 is the space between words. At 6 glyphs a line, "aaa bb cccc" fills the first
            // line with 3 + 1 + 2 = 6, and "cccc" opens a second.
            if (used > 0 && used + 1 + word <= perLine) {
                used += 1 + word;
                continue;
            }
            if (used > 0) ++line;
            // A word of 10 glyphs at 4 a line adds two lines and leaves 2 glyphs on the last one.
            for (; word > perLine; word -= perLine) ++line;
            used = word;
        }
        lines += line;
        start = end + 1;
    }
    return lines;
}

}  // namespace

// The kind is used directly as an index, so a new kind needs its entry at the same position in the
// table.
const ElementLook& LookOf(ElementKind kind) { return kLooks[static_cast<size_t>(kind)]; }

int FittingFontSize(std::string_view text, ui::FontStyle style, float width, float height, int largest,
                    int smallest) {
    const bool bold = style == ui::FontStyle::Bold || style == ui::FontStyle::BoldAndItalic;
    const float glyphEm = bold ? kBoldGlyphWidthEm : kGlyphWidthEm;
    // The smallest size is never tested: it is the answer when nothing larger fits, even if the
    // text overflows at it.
    for (int size = largest; size > smallest; --size) {
        const auto em = static_cast<float>(size);
        // At width 180 and size 32, a regular glyph takes 19.2, so 9 fit on a line; in bold it
        // takes 23.04, so 7 fit. The lower bound of 1 keeps LinesAt from looping forever.
        const auto perLine = static_cast<size_t>(std::max(1.0f, std::floor(width / (em * glyphEm))));
        if (perLine < LongestWord(text)) continue;  // a word broken over two lines reads badly
        const auto lines = static_cast<float>(LinesAt(text, perLine));
        if (lines * em * kLineHeightEm <= height) return size;
    }
    return smallest;
}

void ElementFace::Update() {
    ui::Label* shown = text.Get();
    if (ui::Label* c = caption.Get()) {
        ui::Image* p = picture.Get();
        const video::VideoPlayer* v = video.Get();
        // The video's pictures show untinted; without one the display stays dark.
        if (v != nullptr && p != nullptr) p->color = v->isPlaying() ? engine::Color::White() : kVideoIdle;
        // A part the element does not have counts as empty, so it never hides the caption.
        c->enabled = (p == nullptr || p->sprite == nullptr) && (shown == nullptr || shown->text.empty()) &&
                     (v == nullptr || !v->isPlaying());
    }
    // The flag is needed beside the stored text: an empty label equals the initial empty string
    // and would otherwise never get its first fitting.
    if (shown == nullptr || (fitted_ && shown->text == fittedText_)) return;
    const engine::Rect box = shown->gameObject().transform().rect();
    shown->fontSize = FittingFontSize(shown->text, shown->fontStyle, box.width, box.height, kLargestTextSize,
                                      kSmallestTextSize);
    fittedText_ = shown->text;
    fitted_ = true;
}

}  // namespace arcon::layouts
