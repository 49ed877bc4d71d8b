/*
 * Keeps the editing aids of the construction elements in step with the current selection and the
 * current scale. A press stores the element's drag handler in the static lastSelectedItem, and
 * SelectionView reads it from there on its next update to switch outlines, handles, hints, sliders
 * and captions. The selection is therefore shared state, not owned by a view. Outlines and
 * attached parts live inside the scaled element, so their sizes are divided by that scale again
 * each frame.
 */
#include "layouts/element_selection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/core.h>

#include "platform/engine/rect_transform.h"
#include "platform/ui/image.h"

namespace arcon::layouts {

namespace {

constexpr engine::Color kOutlineColor{0.16f, 0.47f, 0.96f, 1};
// The order matters to FitOutline: the first two are the horizontal edges, and indexes 0 and 3 lie
// at the far anchor (1), 1 and 2 at the near one (0).
constexpr const char* kEdges[] = {"Top", "Bottom", "Left", "Right"};
constexpr engine::Vector2 kCorners[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// A number with a decimal comma, as Russian writes it.
std::string Decimal(float value, int digits) {
    std::string s = fmt::format("{:.{}f}", value, digits);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Creates a plain coloured rectangle that ignores raycasts, so the outline doesn't take presses
// meant for the element under it.
engine::SceneObject* Part(engine::SceneObject& parent, std::string name, engine::Color color) {
    engine::SceneObject* o = parent.CreateChild(std::move(name));
    auto* image = o->AddComponent<ui::Image>();
    image->color = color;
    image->raycastTarget = false;
    return o;
}

// Lays the outline out for its current scale on screen, so that its lines keep their thickness in pixels.
void FitOutline(engine::SceneObject& outline) {
    const float scale = std::fabs(outline.transform().lossyScale().x);
    // An element shrunk to almost nothing keeps its last layout, as the divisions below would give
    // huge or infinite sizes.
    if (scale <= 1e-4f) return;
    // Sizes are in the outline's own units, which the scale multiplies again. At scale 2 the line
    // is 1 unit and the corner 4.5, drawn as 2 and 9 pixels.
    const float line = SelectionView::kOutlinePixels / scale;
    const float corner = SelectionView::kCornerPixels / scale;
    const float margin = line * 2;
    auto& t = outline.transform();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.anchoredPosition = {0, 0};
    // The outline stretches with the element and adds one margin per side. At scale 2 the margin
    // is 2 units, so the size grows by 4 in each direction.
    t.sizeDelta = {2 * margin, 2 * margin};
    for (int i = 0; i < 4; ++i) {
        engine::SceneObject* edge = outline.FindChild(kEdges[i]);
        if (edge == nullptr) continue;
        auto& e = edge->transform();
        const bool horizontal = i < 2;
        const float at = (i == 0 || i == 3) ? 1.0f : 0.0f;
        e.anchorMin = horizontal ? engine::Vector2{0, at} : engine::Vector2{at, 0};
        e.anchorMax = horizontal ? engine::Vector2{1, at} : engine::Vector2{at, 1};
        e.pivot = {0.5f, 0.5f};
        e.anchoredPosition = {0, 0};
        // An edge has zero extra length because its anchors already span the outline; only its
        // thickness is set.
        e.sizeDelta = horizontal ? engine::Vector2{0, line} : engine::Vector2{line, 0};
    }
    for (int i = 0; i < 4; ++i) {
        engine::SceneObject* c = outline.FindChild("Corner" + std::to_string(i));
        if (c == nullptr) continue;
        auto& ct = c->transform();
        ct.anchorMin = ct.anchorMax = kCorners[i];
        ct.pivot = {0.5f, 0.5f};
        ct.anchoredPosition = {0, 0};
        ct.sizeDelta = {corner, corner};
    }
}

}  // namespace

// Only changes the shared selection; the visible change follows when SelectionView refreshes. An
// object without a drag handler leaves the selection as it was.
void SelectOnPress::OnPointerDown(const ui::PointerEventData& /*eventData*/) {
    editor::DragHandler* drag = gameObject().GetComponent<editor::DragHandler>();
    if (drag == nullptr || drag->ItemBeingRotated) return;
    editor::DragHandler::lastSelectedItem = drag;
}

std::string SelectionView::ScaleText(float value) {
    return fmt::format("{} {}×", kScaleCaption, Decimal(value, 2));
}

// Rounds to the nearest whole degree, so 44.6 reads as 45; the slider itself keeps the fraction.
std::string SelectionView::RotationText(float degrees) {
    return fmt::format("{} {}°", kRotationCaption, static_cast<int>(std::lround(degrees)));
}

// Compares states before calling SetActive, so objects are switched only when the selection
// changes, while the selected outline is fitted on every call because its scale may have changed
// since. Empty handles are skipped, so a view may lack a slider, a caption or a hint.
void SelectionView::Refresh() {
    editor::DragHandler* selected = editor::DragHandler::lastSelectedItem.Get();
    for (SelectableElement& e : elements) {
        const bool on = selected != nullptr && e.drag.Get() == selected;
        if (engine::SceneObject* outline = e.outline.Get()) {
            if (outline->activeSelf() != on) outline->SetActive(on);
            if (on) FitOutline(*outline);
        }
        for (auto& h : e.handles)
            if (engine::SceneObject* handle = h.Get(); handle != nullptr && handle->activeSelf() != on)
                handle->SetActive(on);
    }

    // A new selection: the sliders show what that element has, without applying anything to it.
    if (selected != nullptr && shownHandle_.Get() != selected) {
        // Setting the values without notification keeps the slider listeners from writing them
        // back to the element.
        const engine::RectTransform& t = selected->transform();
        if (ui::Slider* s = scaleSlider.Get()) s->SetValueWithoutNotify(t.localScale.x);
        if (ui::Slider* s = rotationSlider.Get()) {
            float z = t.localEulerAngles().z;
            // Brings an angle from 0 to 360 into the range from -180 to 180, so 270 becomes -90
            // and a small left or right turn stays near zero.
            if (z > 180) z -= 360;
            s->SetValueWithoutNotify(z);
        }
    }
    // Stored even when nothing is selected, so choosing the same element again after a deselection
    // reloads the sliders.
    shownHandle_ = selected;

    const bool any = selected != nullptr;
    // The captions come after the slider update, so they already show the new element's values in
    // the same call.
    if (ui::Label* l = scaleCaption.Get()) {
        const ui::Slider* s = scaleSlider.Get();
        l->text = any && s != nullptr ? ScaleText(s->value()) : std::string(kScaleCaption);
    }
    if (ui::Label* l = rotationCaption.Get()) {
        const ui::Slider* s = rotationSlider.Get();
        l->text = any && s != nullptr ? RotationText(s->value()) : std::string(kRotationCaption);
    }
    for (auto& h : hints)
        if (engine::SceneObject* hint = h.Get(); hint != nullptr && hint->activeSelf() == any)
            hint->SetActive(!any);
}

engine::SceneObject* BuildOutline(engine::SceneObject& element) {
    engine::SceneObject* outline = element.CreateChild("Outline");
    for (const char* edge : kEdges) Part(*outline, edge, kOutlineColor);
    for (int i = 0; i < 4; ++i) Part(*outline, "Corner" + std::to_string(i), kOutlineColor);
    // Fitted before it is hidden; Refresh fits it again whenever it is shown, since the scale may
    // differ by then.
    FitOutline(*outline);
    outline->SetActive(false);
    return outline;
}

// Recomputes the part's scale and place from the values remembered on the first call, not from the
// previous frame, so corrections don't add up. The place is used as a point in the element's own
// space.
void UnscaledPart::Fit() {
    engine::RectTransform* element = transform().parent();
    if (element == nullptr) return;
    auto& t = transform();
    if (!placeKnown_) {
        const engine::Vector2 home = t.anchoredPosition;
        const engine::Rect r = element->rect();
        // Splits the starting place into the nearest point of the element's rectangle and the
        // rest. With a rectangle from -50 to 50 and a part at x = 60, the pin is 50 and the offset
        // 10; a part inside the rectangle has offset zero.
        pin_ = {std::clamp(home.x, r.x, r.x + r.width), std::clamp(home.y, r.y, r.y + r.height)};
        offset_ = home - pin_;
        placeKnown_ = true;
    }
    const engine::Vector3 s = element->localScale;
    if (std::fabs(s.x) <= 1e-4f || std::fabs(s.y) <= 1e-4f) return;
    t.localScale = {1 / s.x, 1 / s.y, 1};
    // Only the offset is divided by the scale, as the pin has to move with the edge. For pin 50,
    // offset 10 and scale 2 the place is 55, which the element's scale turns into 110: 10 beyond
    // the edge at 100.
    const engine::Vector2 place = pin_ + engine::Vector2{offset_.x / s.x, offset_.y / s.y};
    t.anchoredPosition = place;

    // The handle's centre, moved inside the bounds by at least half its size when it lies beyond them.
    engine::SceneObject* b = bounds.Get();
    if (b == nullptr) return;
    const auto area = b->transform().GetWorldCorners();
    const auto own = t.GetWorldCorners();
    // Measured after the new scale is set, so the half size is the one the part really has.
    // Corners 0 and 2 are opposite, which gives the extent of an unrotated part.
    const float halfW = std::fabs(own[2].x - own[0].x) / 2;
    const float halfH = std::fabs(own[2].y - own[0].y) / 2;
    const float minX = std::min(area[0].x, area[2].x) + halfW;
    const float maxX = std::max(area[0].x, area[2].x) - halfW;
    const float minY = std::min(area[0].y, area[2].y) + halfH;
    const float maxY = std::max(area[0].y, area[2].y) - halfH;
    // The bounds are smaller than the part in some direction, so there is no place that would hold
    // it and the unclamped one stays.
    if (minX > maxX || minY > maxY) return;
    const engine::Vector3 at = element->TransformPoint({place.x, place.y, 0});
    const engine::Vector3 inside{std::clamp(at.x, minX, maxX), std::clamp(at.y, minY, maxY), at.z};
    if (inside.x == at.x && inside.y == at.y) return;
    // The clamping was done in world space, so the result goes back into the element's space
    // before it becomes the position.
    const engine::Vector3 local = element->InverseTransformPoint(inside);
    t.anchoredPosition = {local.x, local.y};
}

}  // namespace arcon::layouts
