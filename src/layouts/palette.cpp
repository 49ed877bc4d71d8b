/*
 * Builds the scrolling row of buttons that place elements on the construction area. BuildPalette
 * lays the buttons out from left to right, measures the row as it goes and gives the content that
 * width, which is what makes it scrollable. Each button's handler shares one copy of the screen,
 * so the handlers don't depend on the caller's object. PaletteEnds then watches the scroll
 * position each frame and shows or hides the arrow strips at the two ends.
 */
#include "layouts/palette.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "layouts/element_kind.h"
#include "layouts/screen_parts.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace arcon::layouts {

namespace {

// The narrowest control; one with a longer caption grows to hold it at the row's one font size.
constexpr float kButtonWidth = 170;
// The average glyph width of the interface font, in ems, for sizing a control to its caption.
constexpr float kGlyphWidthEm = 0.6f;
constexpr float kGap = 10;
constexpr float kEndWidth = 44;
// Content pixels a wheel notch moves the row: a little over one button.
constexpr float kWheelStep = 60;
constexpr engine::Color kEndColor{0.85f, 0.87f, 0.90f, 0.92f};
constexpr engine::Color kArrowColor{0.20f, 0.30f, 0.50f, 1};
// Below this distance from an end, in normalised position, the row counts as at that end.
constexpr float kEndSlack = 0.01f;

// Makes one strip as tall as the palette. The x value is 0 for the left end and 1 for the right,
// and serves as both anchor and pivot, so the strip grows inwards from its end.
engine::SceneObject* AddEnd(engine::SceneObject& palette, const char* name, float x, const char* arrow) {
    engine::SceneObject* end = Place(palette, name, {0, 0}, {kEndWidth, 0});
    auto& t = end->transform();
    t.anchorMin = {x, 0};
    t.anchorMax = {x, 1};
    t.pivot = {x, 0.5f};
    t.anchoredPosition = {0, 0};
    auto* fade = end->AddComponent<ui::Image>();
    fade->color = kEndColor;
    // The strip covers the outermost buttons, so it must let presses and drags through to the row.
    fade->raycastTarget = false;
    ui::Label* label = AddLabel(*end, "Arrow", {0, 0}, {kEndWidth, 60}, arrow);
    label->alignment = ui::TextAlignment::MiddleCenter;
    label->fontStyle = ui::FontStyle::Bold;
    label->fontSize = 40;
    label->color = kArrowColor;
    return end;
}

// A control wide enough for its caption on one line at the caption's font size.
float ButtonWidthFor(const std::string& caption, int fontSize) {
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped.
    // "Одноклассники" takes 26 bytes but counts as 13.
    int glyphs = 0;
    for (const char c : caption)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++glyphs;
    const float text = static_cast<float>(glyphs) * kGlyphWidthEm * static_cast<float>(fontSize);
    // The gap is added as slack, since the glyph width is only an average. At font size 20 a
    // caption of 13 characters needs 156 units of text, plus two paddings and 10.
    return std::max(kButtonWidth, std::ceil(text + 2 * kButtonPadding + kGap));
}

}  // namespace

// These captions are for display only; the button objects and the files use the names from the
// kind table.
std::string PaletteCaption(ElementKind kind) {
    switch (kind) {
        case ElementKind::Vk:
            return "ВКонтакте";
        case ElementKind::Instagram:
            return "Instagram";
        case ElementKind::Ok:
            return "Одноклассники";
        case ElementKind::WhatsApp:
            return "WhatsApp";
        case ElementKind::Telegram:
            return "Telegram";
        case ElementKind::Facebook:
            return "Facebook";
        case ElementKind::Theatre:
            return "Театр";
        case ElementKind::Ticket:
            return "Билет";
        case ElementKind::YouTube:
            return "YouTube";
        case ElementKind::Sound:
            return "Звук";
        case ElementKind::Single:
            return "Картинка";
        case ElementKind::Slideshow:
            return "Слайд-шоу";
        case ElementKind::Text:
            return "Текст";
        case ElementKind::Basket:
            return "Корзина";
        case ElementKind::Zozavuza:
            return "Зозавуза";
        case ElementKind::DuzaDad:
            return "Дузадад";
        case ElementKind::House:
            return "Дом";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Works from the current layout and position without keeping state, so it also follows a resized
// palette. Without a view it leaves both ends as they are.
void PaletteEnds::Refresh() {
    const ui::ScrollView* v = view.Get();
    if (v == nullptr) return;
    float at = v->horizontalNormalizedPosition();
    bool scrolls = false;
    if (const engine::SceneObject* content = v->content.Get()) {
        // The one unit of tolerance keeps rounding in the layout from making a row that just fits
        // look scrollable.
        scrolls = content->transform().rect().width > v->gameObject().transform().rect().width + 1;
    }
    // Both ends show in the middle of the row. At position 0.005 only the right one does, and a
    // row that fits shows neither, whatever its position says.
    const bool showBefore = scrolls && at > kEndSlack;
    const bool showAfter = scrolls && at < 1 - kEndSlack;
    if (engine::SceneObject* b = before.Get(); b != nullptr && b->activeSelf() != showBefore)
        b->SetActive(showBefore);
    if (engine::SceneObject* a = after.Get(); a != nullptr && a->activeSelf() != showAfter)
        a->SetActive(showAfter);
}

engine::SceneObject* BuildPalette(engine::SceneObject& parent, ConstructorScreen screen,
                                  engine::Vector2 offset, engine::Vector2 size) {
    engine::SceneObject* palette = Place(parent, "Palette", offset, size);
    palette->AddComponent<ui::Image>()->color = {0.85f, 0.87f, 0.90f, 1};
    auto* view = palette->AddComponent<ui::ScrollView>();
    view->vertical = false;
    view->movementType = ui::MovementType::Clamped;
    view->scrollSensitivity = kWheelStep;

    const auto kinds = AllElementKinds();
    engine::SceneObject* content = palette->CreateChild("Content");
    auto& ct = content->transform();
    // The content is anchored to the left end and takes the palette's height; its width is set
    // once the buttons have been laid out.
    ct.anchorMin = {0, 0};
    ct.anchorMax = {0, 1};
    ct.pivot = {0, 0.5f};
    ct.anchoredPosition = {0, 0};
    view->content = content;

    // The handlers outlive this call, so they hold the screen by shared pointer; it is released
    // with the last of them.
    auto shared = std::make_shared<ConstructorScreen>(std::move(screen));
    // The controls in a row, each as wide as its caption needs (at least kButtonWidth), one gap apart.
    float x = kGap;
    // Places one button at x and moves x on to the next. The button is created at the narrowest
    // width first, because the font size needed to compute the real width is read from its label.
    auto add = [&](const std::string& name, const std::string& caption) {
        ui::Button* button =
            AddButton(*content, "Palette" + name, {0, 0}, {kButtonWidth, size.y - 14}, caption);
        auto& bt = button->gameObject().transform();
        const int fontSize = button->gameObject().GetComponentInChildren<ui::Label>()->fontSize;
        const float width = ButtonWidthFor(caption, fontSize);
        bt.sizeDelta.x = width;
        if (engine::SceneObject* label = button->gameObject().FindChild("Caption"))
            label->transform().sizeDelta.x = width - 2 * kButtonPadding;
        bt.anchorMin = bt.anchorMax = {0, 0.5f};
        // The position is the button's centre. The first button starts at 10 and, if 170 wide, has
        // its centre at 95; the next one starts at 190.
        bt.anchoredPosition = {x + width / 2, 0};
        x += width + kGap;
        return button;
    };
    for (const ElementKindInfo& info : kinds) {
        const ElementKind kind = info.kind;
        // The kind is copied into the handler, so each button keeps its own after the loop moves
        // on.
        add(std::string(info.name), PaletteCaption(kind))->onClick.Add([shared, kind] {
            shared->PlaceElement(kind);
        });
    }
    add("video", "Видео")->onClick.Add([shared] { shared->PlaceVideo(); });
    // By now x includes the gap after the last button, so the row ends with the same space as it
    // begins.
    ct.sizeDelta = {x, 0};

    auto* ends = palette->AddComponent<PaletteEnds>();
    ends->view = view;
    // Added after the content, so the strips are later siblings and lie over the buttons.
    ends->before = AddEnd(*palette, "MoreBefore", 0, "‹");
    ends->after = AddEnd(*palette, "MoreAfter", 1, "›");
    // Sets the strips at once, so they are right before the first update.
    ends->Refresh();
    return palette;
}

}  // namespace arcon::layouts
