#include "app/studio_screen.h"

#include <algorithm>

#include "layouts/palette.h"
#include "layouts/screen_parts.h"

namespace arcon::app {

namespace {

using engine::Vector2;

constexpr Vector2 kReference{1080, 1920};
constexpr float kPaletteY = -678;
constexpr float kPaletteHeight = 76;
constexpr float kPaletteWidth = 1000;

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
    // The construction area (1000 on a side, centred at y 50 in portrait) fills the left half.
    constexpr float kAreaGrowth = 1.05f;
    const float column = kLandscape.x / 4;
    if (o == constructionArea.Get()) {
        t.anchoredPosition = {-column, 0};
        t.localScale = {p.scale.x * kAreaGrowth, p.scale.y * kAreaGrowth, p.scale.z};
        return;
    }
    // The rows above and below it stack in the right half with one gap (40) between rows and equal
    // margins above and below: the name, the pick controls, the slides, the palette, the two sliders and
    // the file row, and last the status line with the publish feedback, so that while it has nothing to
    // say the free space lies at the bottom of the column. Each band of portrait heights is one row; a
    // band's shift is the row's landscape top less its portrait top.
    struct Band {
        float above;  // the band holds the parts whose portrait centre lies above this height
        float shift;
    };
    static constexpr Band kBands[] = {
        {790, -1301}, {645, -277}, {550, -301}, {-620, 703}, {-720, 683}, {-800, 663}, {-880, 643},
    };
    constexpr float kLastShift = 623;
    float shift = kLastShift;
    for (const Band& b : kBands) {
        if (p.position.y > b.above) {
            shift = b.shift;
            break;
        }
    }
    t.localScale = p.scale;
    t.anchoredPosition = {p.position.x + column, p.position.y + shift};
}

void WideLayout::Add(engine::SceneObject* object, Vector2 position, std::optional<Vector2> size) {
    if (object == nullptr) return;
    for (const Part& p : parts_)
        if (p.object.Get() == object) return;
    const auto& t = object->transform();
    parts_.push_back({object, t.anchoredPosition, t.sizeDelta, position, size});
}

void WideLayout::AddRest(engine::SceneObject& parent, Vector2 offset,
                         std::initializer_list<std::string_view> skip) {
    for (int i = 0; i < parent.childCount(); ++i) {
        engine::SceneObject* child = parent.GetChild(i);
        if (child == nullptr || std::find(skip.begin(), skip.end(), child->name()) != skip.end()) continue;
        Add(child, child->transform().anchoredPosition + offset);
    }
}

void WideLayout::Arrange() {
    engine::SceneObject* root = screenRoot.Get();
    engine::RectTransform* parent = transform().parent();
    if (root == nullptr || parent == nullptr) return;
    const engine::Rect r = parent->rect();
    if (r.width <= 0 || r.height <= 0) return;
    const bool wide = r.width > r.height;
    if (wide == landscape_) return;
    landscape_ = wide;
    const Vector2 size = wide ? kLandscape : kPortrait;
    root->transform().sizeDelta = size;
    if (FitToParent* f = fit.Get()) {
        f->reference = size;
        f->Fit();
    }
    for (const Part& p : parts_) {
        engine::SceneObject* o = p.object.Get();
        if (o == nullptr) continue;
        auto& t = o->transform();
        t.anchoredPosition = wide ? p.widePosition : p.portraitPosition;
        t.sizeDelta = wide && p.wideSize ? *p.wideSize : p.portraitSize;
    }
}

namespace {

// The wide layout of the screen under a fitted parent, or none when the screen has no such parent.
WideLayout* AttachWideLayout(engine::SceneObject* root) {
    if (root == nullptr || root->transform().parent() == nullptr) return nullptr;
    engine::SceneObject& fitted = root->transform().parent()->gameObject();
    auto* layout = fitted.AddComponent<WideLayout>();
    layout->fit = fitted.GetComponent<FitToParent>();
    layout->screenRoot = root;
    return layout;
}

// Left and right column centres of the landscape layout.
constexpr float kLeftColumn = -WideLayout::kLandscape.x / 4;
constexpr float kRightColumn = WideLayout::kLandscape.x / 4;

}  // namespace

void LayOutSecondGenerationWide(const layouts::SecondGenerationScreen& screen) {
    engine::SceneObject* root = screen.root.Get();
    WideLayout* layout = AttachWideLayout(root);
    if (layout == nullptr) return;
    // The status line heads the right column; the controls under the picture (from the progress bar at
    // y -390 down to the last captions at -940) follow it there, the whole block centred in the height.
    constexpr float kRowsShift = 600;
    if (engine::SceneObject* main = screen.mainPanel.Get()) {
        layout->Add(main->FindChild("TargetDisplay"), {kLeftColumn, 0});
        layout->AddRest(*main, {kRightColumn, kRowsShift});
    }
    if (engine::SceneObject* history = screen.historyPanel.Get()) {
        layout->Add(history->FindChild("Title"), {kLeftColumn, 470});
        layout->Add(history->FindChild("List"), {kLeftColumn, 50});
    }
    layout->Add(root->FindChild("StatusLine"), {kRightColumn, 380});
    layout->AddRest(*root, {kRightColumn, kRowsShift}, {"Managers", "MainPanel", "HistoryPanel"});
}

void LayOutAdminWide(const layouts::AdminToolScreen& screen) {
    engine::SceneObject* panel = screen.gate.adminPanel.Get();
    engine::SceneObject* gateRoot = panel != nullptr && panel->transform().parent() != nullptr
                                        ? &panel->transform().parent()->gameObject()
                                        : nullptr;
    WideLayout* layout = AttachWideLayout(gateRoot);
    if (layout == nullptr) return;
    // The header (y 880) and the tool's lines and controls (730 down to 445) head the left column; the
    // target list fills the right one.
    constexpr Vector2 kHeaderShift{kLeftColumn, -400};
    if (engine::SceneObject* tool = screen.tool.root.Get()) {
        layout->Add(tool->FindChild("TargetList"), {kRightColumn, 0}, Vector2{1020, 1060});
        layout->AddRest(*tool, kHeaderShift);
    }
    layout->AddRest(*panel, kHeaderShift, {"VwsToolScreen"});
    // The sign-in panel covers the whole screen in either shape: nothing of the administrator panel under
    // it shows or can be pressed before the sign-in.
    layout->Add(screen.gate.loginPanel.Get(), {0, 0}, WideLayout::kLandscape);
}

engine::SceneObject& FittedScreenParent(engine::SceneObject& canvas) {
    // The screen's labels are dark; a light backdrop under it keeps them readable. It fills the whole
    // parent, so that no strip of the window stays dark beside a screen of another shape.
    engine::SceneObject* backdrop = canvas.CreateChild("Backdrop");
    auto& bt = backdrop->transform();
    bt.anchorMin = {0, 0};
    bt.anchorMax = {1, 1};
    bt.sizeDelta = {0, 0};
    auto* face = backdrop->AddComponent<ui::Image>();
    face->color = {0.80f, 0.83f, 0.88f, 1};
    face->raycastTarget = false;

    engine::SceneObject* fitted = canvas.CreateChild("Fitted");
    fitted->transform().anchorMin = fitted->transform().anchorMax = {0.5f, 0.5f};
    auto* fit = fitted->AddComponent<FitToParent>();
    fit->reference = kReference;
    fit->Fit();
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
    }
    return screen;
}

}  // namespace arcon::app
