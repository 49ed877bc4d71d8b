#pragma once

#include "platform/engine/component.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::ui {

// Base of the controls that take pointer input: buttons, sliders, toggles and input fields.
class Selectable : public engine::Component,
                   public IPointerTarget,
                   public IPointerDownHandler,
                   public IPointerUpHandler {
public:
    bool interactable = true;

    // Interactable, enabled and on an object active in the hierarchy.
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
    // A pointer is down on the control.
    bool isPressed() const { return pressed_; }

    bool AcceptsPointer() const override { return true; }
    void OnPointerDown(const PointerEventData& eventData) override;
    void OnPointerUp(const PointerEventData& eventData) override;

private:
    bool pressed_ = false;
};

}  // namespace arcon::ui
