/*
 * Works out where a drag starts and ends and which value a slider must pass through first, then
 * checks on the live element that the gestures took effect. DragPathTo and SliderDetour serve
 * before a gesture, the two Check functions after it, and none of them leaves the element changed.
 * A failed check returns an Internal error whose text begins with the caller's field.
 */
#include "layouts/placement_steps.h"

#include <cmath>

#include "editor/drag_handler.h"
#include "platform/json/writer.h"

namespace arcon::layouts {

namespace {

bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }

}  // namespace

std::string PointText(engine::Vector2 p) {
    json::Writer w;
    w.BeginArray().Float(p.x).Float(p.y).EndArray();
    return w.Take();
}

float NormalisedDegrees(float degrees) {
    // fmod keeps the sign, so -90 stays -90 and becomes 270 below. A tiny negative angle plus 360
    // can round to exactly 360, which the return turns into 0.
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360;
    return d >= 360 ? d - 360 : d;
}

DragPath DragPathTo(engine::SceneObject& element, engine::Vector2 anchoredPosition) {
    engine::RectTransform& rt = element.transform();
    const engine::Vector2 home = rt.anchoredPosition;
    // The element is moved for a moment so that the transform itself works out the target's screen
    // position; home must be restored before start is read.
    rt.anchoredPosition = anchoredPosition;
    const engine::Vector3 target = rt.position();
    rt.anchoredPosition = home;
    const engine::Vector3 start = rt.position();
    return {{start.x, start.y}, {target.x, target.y}};
}

std::optional<float> SliderDetour(const ui::Slider& slider, float value) {
    if (!Near(slider.value(), value)) return std::nullopt;
    // With a range of 0.5 to 2, a slider already at 0.5 goes to 2 first, and one at 1 goes to 0.5.
    return value == slider.minValue ? slider.maxValue : slider.minValue;
}

Result<void> CheckDragged(const ElementTemplate& t, const ConstructionElement& element,
                          const std::string& field) {
    const engine::SceneObject* o = t.object.Get();
    if (o == nullptr) return Fail(ErrorCode::Internal, field + ": the element is gone");
    const engine::Vector2 reached = o->transform().anchoredPosition;
    if (!Near(reached.x, element.position.x) || !Near(reached.y, element.position.y) ||
        editor::DragHandler::lastSelectedItem != t.drag) {
        return Fail(ErrorCode::Internal, field + ": the element could not be dragged to " +
                                             PointText(element.position) + " (it is at " +
                                             PointText(reached) + ")");
    }
    return {};
}

Result<void> CheckScaledAndTurned(const ElementTemplate& t, const ConstructionElement& element,
                                  const std::string& field) {
    const engine::SceneObject* o = t.object.Get();
    if (o == nullptr) return Fail(ErrorCode::Internal, field + ": the element is gone");
    const engine::RectTransform& rt = o->transform();
    if (!Near(rt.localScale.x, element.scale))
        return Fail(ErrorCode::Internal, field + ": the scale slider did not scale the element");
    // Angles next to the wrap count as equal: 359.995 against a wanted 0 gives a gap of 359.995,
    // within 0.01 of a full turn.
    const float gap = std::fabs(rt.eulerAngles().z - NormalisedDegrees(element.rotation));
    if (gap > 0.01f && std::fabs(gap - 360) > 0.01f)
        return Fail(ErrorCode::Internal, field + ": the rotation slider did not turn the element");
    return {};
}

}  // namespace arcon::layouts
