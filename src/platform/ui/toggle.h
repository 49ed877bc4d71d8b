#pragma once

#include "platform/ui/binding.h"
#include "platform/ui/selectable.h"

namespace arcon::ui {

// An on/off switch; a click flips it while it is interactable.
class Toggle : public Selectable, public IPointerClickHandler {
public:
    Binding<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    // Calls onValueChanged when the state changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

    void OnPointerClick(const PointerEventData& eventData) override;

private:
    bool isOn_ = true;
};

}  // namespace arcon::ui
