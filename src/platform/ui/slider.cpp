/*
 * Holds a number within a range and maps pointer positions onto it. Pointer input passes through
 * SetFromPointer, SetNormalizedValue and SetValue to Set, whose result decides whether listeners
 * are called.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::ui {

float Slider::ClampValue(float v) const {
    // The bounds may be given in either order, so a slider can run from high to low.
    float lo = std::min(minValue, maxValue);
    float hi = std::max(minValue, maxValue);
    v = engine::Clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

// Clamped again on reading, because the public bounds may have changed since value_ was stored.
float Slider::value() const { return ClampValue(value_); }

bool Slider::Set(float v) {
    ARCON_FAIL_COND_V(std::isnan(v), false, "Slider value is not a number.");
    float next = ClampValue(v);
    if (next == value()) {
        // The raw stored value may differ from the visible one after a bounds change, so it is
        // brought into line without counting as a change.
        value_ = next;
        return false;
    }
    value_ = next;
    return true;
}

void Slider::SetValue(float v) {
    if (Set(v)) onValueChanged.Invoke(value());
}

void Slider::SetValueWithoutNotify(float v) { Set(v); }

float Slider::normalizedValue() const {
    if (minValue == maxValue) return 0;
    return engine::Clamp01((value() - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float fraction) {
    ARCON_FAIL_COND(std::isnan(fraction), "Slider fraction is not a number.");
    SetValue(minValue + (maxValue - minValue) * engine::Clamp01(fraction));
}

void Slider::SetFromPointer(engine::Vector2 screenPoint) {
    auto local = transform().ScreenPointToLocalPoint(screenPoint);
    engine::Rect r = transform().rect();
    if (!local || r.width <= 0) return;
    // r.x is the left edge in local space: with r.x at -100 and a width of 200, a local x of 50
    // gives 0.75.
    SetNormalizedValue((local->x - r.x) / r.width);
}

void Slider::OnPointerDown(const PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    if (eventData.button == InputButton::Left && IsInteractable()) SetFromPointer(eventData.position);
}

void Slider::OnDrag(const PointerEventData& eventData) {
    if (eventData.button == InputButton::Left && IsInteractable()) SetFromPointer(eventData.position);
}

}  // namespace arcon::ui
