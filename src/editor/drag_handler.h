#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::editor {

// Moves a placed element by dragging it and keeps the element the sliders act on. While the element is in
// rotation mode (StartRotation, until the end of the next drag) drags rotate it instead, through the
// RotateHandler on the same object.
class DragHandler : public engine::Component,
                    public ui::IBeginDragHandler,
                    public ui::IDragHandler,
                    public ui::IEndDragHandler {
public:
    // The element on which the last move drag began; none once it has been destroyed.
    static engine::Handle<DragHandler> lastSelectedItem;

    bool ItemBeingRotated = false;

    // Puts the element into rotation mode; bound to the element's rotation handle.
    void StartRotation();
    // Sets a uniform local scale.
    void ChangeScale(float newScale);
    // Sets the local rotation about the screen normal, in degrees.
    void ChangeRotation(float newRotation);

    void OnBeginDrag(const ui::PointerEventData& eventData) override;
    void OnDrag(const ui::PointerEventData& eventData) override;
    void OnEndDrag(const ui::PointerEventData& eventData) override;
};

}  // namespace arcon::editor
