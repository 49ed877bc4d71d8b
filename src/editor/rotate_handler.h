#pragma once

#include <optional>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::editor {

// Rotates a placed element by a drag while its DragHandler is in rotation mode. Each rotation drag sets
// the angle that the first touch sweeps around the element since the drag began; it does not add to the
// element's earlier rotation. The end of any drag ends rotation mode.
class RotateHandler : public engine::Component,
                      public ui::IBeginDragHandler,
                      public ui::IDragHandler,
                      public ui::IEndDragHandler {
public:
    // Degrees.
    engine::Vector3 rotationEuler;
    // Degrees: angle of the first touch around the element when the rotation drag began.
    float startingAngle = 0;

    void OnBeginDrag(const ui::PointerEventData& eventData) override;
    void OnDrag(const ui::PointerEventData& eventData) override;
    void OnEndDrag(const ui::PointerEventData& eventData) override;

private:
    bool InRotationMode() const;
    // Angle in degrees of the first touch around the element's world position; none without a touch.
    std::optional<float> TouchAngle() const;
};

}  // namespace arcon::editor
