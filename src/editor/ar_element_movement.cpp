/*
 * Gates the inherited zoom step behind a selection flag, which a raycast from a starting single
 * touch updates first; while the flag is off, even a zoom animation already under way stands
 * still.
 */
#include "editor/ar_element_movement.h"

#include "platform/input/input.h"
#include "platform/input/physics.h"

namespace arcon::editor {

using input::Input;

void ArElementMovement::Update() {
    if (Input::touchCount() == 1 && Input::GetTouch(0).phase == input::TouchPhase::Began) TryToSelect();
    if (!selected) return;
    ZoomStep();
}

void ArElementMovement::TryToSelect() {
    if (Input::touchCount() < 1) return;
    auto hit = input::Physics::Raycast(input::Camera::ScreenPointToRay(Input::GetTouch(0).position));
    if (!hit) return;
    selected = hit->gameObject() == &gameObject();
}

}  // namespace arcon::editor
