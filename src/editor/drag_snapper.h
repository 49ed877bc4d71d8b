#pragma once

#include <cstdint>

#include "platform/engine/animation_curve.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/scroll_view.h"

namespace arcon::editor {

enum class SnapDirection { Horizontal = 0, Vertical = 1 };

// Sits on a scroll view whose content is a child named "Container" and, when a drag ends, eases the view to
// a whole item: the neighbouring one once the drag has covered more than snapPercentage of an item's span,
// otherwise back to the one it left. Normalised scroll positions run from 0 (first item) to 1 (last).
class DragSnapper : public engine::Component, public ui::IBeginDragHandler, public ui::IEndDragHandler {
public:
    static constexpr const char* kContainerName = "Container";

    // None at set-up: the scroll view on the same object.
    engine::Handle<ui::ScrollView> scrollView;
    SnapDirection direction = SnapDirection::Horizontal;
    // Animation time 0..1 to progress 0..1.
    engine::AnimationCurve decelerationCurve = engine::AnimationCurve::EaseInOut(0, 0, 1, 1);
    // Normalised scroll positions per second.
    float speed = 0.5f;
    // Share of one item's span a drag must exceed to move on to the neighbouring item.
    float snapPercentage = 0.2f;
    int32_t startItem = 0;
    int32_t itemCount = 0;
    // Normalised scroll position of the last snap.
    float value = 0;
    // The item being snapped to.
    int32_t target = 0;

    void OnBeginDrag(const ui::PointerEventData& eventData) override;
    void OnEndDrag(const ui::PointerEventData& eventData) override;

protected:
    void Setup() override;

private:
    float AxisPosition() const;
    void SetAxisPosition(float position);
    engine::Task Snap(float start, float end, float duration);
};

}  // namespace arcon::editor
