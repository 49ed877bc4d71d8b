/*
 * Forwards a slider's value to the element held in DragHandler::lastSelectedItem, reading that
 * shared handle afresh on every call, so a change of selection needs no registration here.
 */
#include "editor/change_scale.h"

#include "editor/drag_handler.h"
#include "platform/engine/scene_object.h"

namespace arcon::editor {

void ChangeScale::OnCreate() { slider = gameObject().GetComponent<ui::Slider>(); }

void ChangeScale::Update() {
    if (slider) slider->interactable = DragHandler::lastSelectedItem != nullptr;
}

void ChangeScale::ChangeScaleOnSlide() {
    DragHandler* selected = DragHandler::lastSelectedItem.Get();
    // Checked here as well, since the slider's interactive state is only refreshed in Update.
    if (selected == nullptr || slider == nullptr) return;
    selected->ChangeScale(slider->value());
}

void ChangeScale::ChangeRotation() {
    DragHandler* selected = DragHandler::lastSelectedItem.Get();
    if (selected == nullptr || slider == nullptr) return;
    selected->ChangeRotation(slider->value());
}

}  // namespace arcon::editor
