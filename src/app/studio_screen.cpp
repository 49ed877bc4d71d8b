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

void ScreenOrientation::Arrange() {
    engine::SceneObject* root = screenRoot.Get();
    engine::RectTransform* parent = transform().parent();
    if (root == nullptr || parent == nullptr) return;
    const engine::Rect r = parent->rect();
    if (r.width <= 0 || r.height <= 0) return;
    const Shape want = r.width > r.height ? Shape::Landscape : Shape::Portrait;
    const bool turned = want != shape_;
    shape_ = want;

    // Parts seen for the first time stand where the portrait layout put them.
    bool added = false;
    for (int i = 0; i < root->childCount(); ++i) {
        engine::SceneObject* child = root->GetChild(i);
        if (child == nullptr || child->name() == "Managers") continue;
        const bool known = std::any_of(portrait_.begin(), portrait_.end(),
                                       [child](const Placement& p) { return p.object.Get() == child; });
        if (known) continue;
        const auto& t = child->transform();
        portrait_.push_back({child, t.anchoredPosition, t.localScale});
        added = true;
    }
    if (!turned && !added) return;

    const Vector2 size = shape_ == Shape::Landscape ? kLandscape : kPortrait;
    root->transform().sizeDelta = size;
    if (engine::SceneObject* b = backdrop.Get()) b->transform().sizeDelta = size;
    if (FitToParent* f = fit.Get()) {
        f->reference = size;
        f->Fit();
    }
    for (Placement& p : portrait_) Apply(p);
}

void ScreenOrientation::Apply(Placement& p) const {
    engine::SceneObject* o = p.object.Get();
    if (o == nullptr) return;
    auto& t = o->transform();
    if (shape_ == Shape::Portrait) {
        t.anchoredPosition = p.position;
        t.localScale = p.scale;
        return;
    }
    // The construction area (1000 on a side, centred at y 50 in portrait) fills the left half; the rows
    // above it and those below it close up in the right half, centred in its height.
    constexpr float kAreaGrowth = 1.05f;
    constexpr float kAreaTop = 550;
    constexpr float kRowsAboveShift = -520;
    constexpr float kRowsBelowShift = 530;
    const float column = kLandscape.x / 4;
    if (o == constructionArea.Get()) {
        t.anchoredPosition = {-column, 0};
        t.localScale = {p.scale.x * kAreaGrowth, p.scale.y * kAreaGrowth, p.scale.z};
        return;
    }
    t.localScale = p.scale;
    t.anchoredPosition = {p.position.x + column,
                          p.position.y + (p.position.y > kAreaTop ? kRowsAboveShift : kRowsBelowShift)};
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

    engine::SceneObject* fitted =
        root->transform().parent() ? &root->transform().parent()->gameObject() : nullptr;
    if (fitted != nullptr) {
        auto* orientation = fitted->AddComponent<ScreenOrientation>();
        orientation->fit = fitted->GetComponent<FitToParent>();
        orientation->screenRoot = root;
        orientation->constructionArea = screen.constructionArea;
        orientation->backdrop = fitted->FindChild("Backdrop");
    }
    return screen;
}

}  // namespace arcon::app
