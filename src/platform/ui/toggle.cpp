/*
 * Flips on a left click; the state is stored before listeners run, so isOn() already agrees with
 * their argument.
 */
#include "platform/ui/toggle.h"

namespace arcon::ui {

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(const PointerEventData& eventData) {
    if (eventData.button == InputButton::Left && IsInteractable()) SetIsOn(!isOn_);
}

}  // namespace arcon::ui
