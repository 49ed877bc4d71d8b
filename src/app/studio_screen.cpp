#include "app/studio_screen.h"

#include <algorithm>

#include "layouts/palette.h"
#include "layouts/screen_parts.h"

namespace arcon::app {

namespace {

using engine::Vector2;

constexpr Vector2 kReference{1080, 1920};
constexpr float kPaletteY = -680;
constexpr float kPaletteHeight = 76;
constexpr float kPaletteWidth = 1040;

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

    layouts::BuildPalette(*root, screen, {0, kPaletteY}, {kPaletteWidth, kPaletteHeight});
    return screen;
}

}  // namespace arcon::app
