/*
 * A left click goes through Press(), so pointer clicks and direct calls pass the same interactable
 * check.
 */
#include "platform/ui/button.h"

namespace arcon::ui {

bool Button::Press() {
    if (!IsInteractable()) return false;
    onClick.Invoke();
    return true;
}

void Button::OnPointerClick(const PointerEventData& eventData) {
    if (eventData.button == InputButton::Left) Press();
}

}  // namespace arcon::ui
