/*
 * Moves an element to the pointer and records it as the shared selection, unless ItemBeingRotated
 * is set: both drag callbacks then return early, leaving position, selection and drawing order as
 * they were.
 */
#include "editor/drag_handler.h"

#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"
#include "platform/engine/scene_object.h"

namespace arcon::editor {

engine::Handle<DragHandler> DragHandler::lastSelectedItem;

void DragHandler::StartRotation() {
    engine::DebugLog::Log("StartingRotation");
    ItemBeingRotated = true;
}

void DragHandler::ChangeScale(float newScale) { transform().localScale = {newScale, newScale, newScale}; }

void DragHandler::ChangeRotation(float newRotation) { transform().SetLocalEulerAngles({0, 0, newRotation}); }

void DragHandler::OnBeginDrag(const ui::PointerEventData& /*eventData*/) {
    if (ItemBeingRotated) return;
    lastSelectedItem = this;
    // Later siblings are drawn above earlier ones.
    gameObject().SetAsLastSibling();
}

void DragHandler::OnDrag(const ui::PointerEventData& eventData) {
    if (ItemBeingRotated) return;
    // The position becomes the pointer's own, so the offset at which the element was grabbed is
    // not kept.
    transform().SetPosition({eventData.position.x, eventData.position.y, 0});
}

void DragHandler::OnEndDrag(const ui::PointerEventData& /*eventData*/) {}

}  // namespace arcon::editor
