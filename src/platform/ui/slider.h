#pragma once

#include "platform/ui/binding.h"
#include "platform/ui/selectable.h"

namespace arcon::ui {

// A horizontal slider from minValue (left) to maxValue (right). Pressing or dragging on it, while it is
// interactable, sets the value under the pointer.
class Slider : public Selectable, public IDragHandler {
public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    Binding<float> onValueChanged;

    float value() const;
    // Clamps into [minValue, maxValue] (rounds with wholeNumbers) and calls onValueChanged on a change.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    // The value as a fraction 0..1 of the range (0 for an empty range).
    float normalizedValue() const;
    void SetNormalizedValue(float fraction);

    void OnPointerDown(const PointerEventData& eventData) override;
    void OnDrag(const PointerEventData& eventData) override;

private:
    float ClampValue(float v) const;
    bool Set(float v);
    void SetFromPointer(engine::Vector2 screenPoint);

    float value_ = 0;
};

}  // namespace arcon::ui
