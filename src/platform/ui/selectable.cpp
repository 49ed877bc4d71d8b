/*
 * Tracks the left-button press: it starts only on an interactable control, but a release clears it
 * even after disabling.
 */
#include "platform/ui/selectable.h"

namespace arcon::ui {

void Selectable::OnPointerDown(const PointerEventData& eventData) {
    if (eventData.button == InputButton::Left && IsInteractable()) pressed_ = true;
}

void Selectable::OnPointerUp(const PointerEventData& eventData) {
    if (eventData.button == InputButton::Left) pressed_ = false;
}

}  // namespace arcon::ui
