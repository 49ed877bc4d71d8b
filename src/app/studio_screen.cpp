#include "app/studio_screen.h"

#include <algorithm>
#include <memory>
#include <string>

#include "layouts/element_kind.h"
#include "layouts/screen_parts.h"
#include "platform/ui/scroll_view.h"

namespace arcon::app {

namespace {

using engine::Vector2;

constexpr Vector2 kReference{1080, 1920};
constexpr float kPaletteY = -680;
constexpr float kPaletteHeight = 70;
constexpr float kPaletteWidth = 1040;
constexpr float kButtonWidth = 150;
constexpr float kGap = 8;

// The palette captions, in the order of the element kinds.
std::string Caption(layouts::ElementKind kind) {
    using layouts::ElementKind;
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
            return "Слайдшоу";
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
    return "?";
}

}  // namespace

void FitToParent::Fit() {
    engine::RectTransform* parent = transform().parent();
    if (parent == nullptr || reference.x <= 0 || reference.y <= 0) return;
    const engine::Rect r = parent->rect();
    const float scale = std::min(r.width / reference.x, r.height / reference.y);
    if (scale <= 0) return;
    auto& t = transform();
    t.sizeDelta = reference;
    t.anchoredPosition = {0, 0};
    t.localScale = {scale, scale, 1};
}

engine::SceneObject& FittedScreenParent(engine::SceneObject& canvas) {
    engine::SceneObject* fitted = canvas.CreateChild("Fitted");
    fitted->transform().anchorMin = fitted->transform().anchorMax = {0.5f, 0.5f};
    auto* fit = fitted->AddComponent<FitToParent>();
    fit->reference = kReference;
    fit->Fit();

    // The screen's labels are dark; a light backdrop under it keeps them readable.
    engine::SceneObject* backdrop = layouts::Place(*fitted, "Backdrop", {0, 0}, kReference);
    backdrop->AddComponent<ui::Image>()->color = {0.80f, 0.83f, 0.88f, 1};
    backdrop->GetComponent<ui::Image>()->raycastTarget = false;
    return *fitted;
}

layouts::ConstructorScreen BuildStudioScreen(engine::SceneObject& canvas,
                                             const publish::PublishSettings& settings) {
    layouts::ConstructorScreen screen =
        layouts::ConstructorScreen::Build(FittedScreenParent(canvas), settings);
    engine::SceneObject* root = screen.root.Get();

    engine::SceneObject* palette =
        layouts::Place(*root, "Palette", {0, kPaletteY}, {kPaletteWidth, kPaletteHeight});
    palette->AddComponent<ui::Image>()->color = {0.85f, 0.87f, 0.90f, 1};
    auto* view = palette->AddComponent<ui::ScrollView>();
    view->vertical = false;
    view->movementType = ui::MovementType::Clamped;
    const auto kinds = layouts::AllElementKinds();
    engine::SceneObject* content = palette->CreateChild("Content");
    auto& ct = content->transform();
    ct.anchorMin = {0, 0};
    ct.anchorMax = {0, 1};
    ct.pivot = {0, 0.5f};
    ct.sizeDelta = {kGap + static_cast<float>(kinds.size()) * (kButtonWidth + kGap), 0};
    ct.anchoredPosition = {0, 0};
    view->content = content;

    auto shared = std::make_shared<layouts::ConstructorScreen>(screen);
    for (size_t i = 0; i < kinds.size(); ++i) {
        const layouts::ElementKind kind = kinds[i].kind;
        const float x = kGap + static_cast<float>(i) * (kButtonWidth + kGap) + kButtonWidth / 2;
        ui::Button* button = layouts::AddButton(*content, "Palette" + std::string(kinds[i].name), {0, 0},
                                                {kButtonWidth, kPaletteHeight - 12}, Caption(kind));
        auto& bt = button->gameObject().transform();
        bt.anchorMin = bt.anchorMax = {0, 0.5f};
        bt.anchoredPosition = {x, 0};
        button->gameObject().GetComponent<ui::Image>()->color = {0.62f, 0.76f, 0.95f, 1};
        if (auto* caption = button->gameObject().GetComponentInChildren<ui::Label>()) {
            caption->fontSize = 24;
            caption->alignment = ui::TextAlignment::MiddleCenter;
        }
        button->onClick.Add([shared, kind] { shared->PlaceElement(kind); });
    }
    return screen;
}

}  // namespace arcon::app
