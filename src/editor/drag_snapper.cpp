#include "editor/drag_snapper.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace arcon::editor {

namespace {

// The direct child with the name, else the first such descendant depth-first.
engine::SceneObject* FindDescendant(const engine::SceneObject& root, std::string_view name) {
    if (engine::SceneObject* direct = root.FindChild(name)) return direct;
    for (int i = 0; i < root.childCount(); ++i) {
        if (engine::SceneObject* found = FindDescendant(*root.GetChild(i), name)) return found;
    }
    return nullptr;
}

}  // namespace

void DragSnapper::Setup() {
    if (!scrollView) scrollView = gameObject().GetComponent<ui::ScrollView>();
    engine::SceneObject* container = FindDescendant(gameObject(), kContainerName);
    if (!container)
        engine::LogProgrammerError("The snapping scroll view has no \"Container\".", __FILE__, __LINE__);
    itemCount = container ? container->childCount() : 0;
    target = startItem;
    ARCON_FAIL_COND(!scrollView, "The snapper has no scroll view.");
    // With no items there is nothing to divide the scroll range by; the view starts at its beginning.
    const float first = itemCount > 0 ? static_cast<float>(startItem) / static_cast<float>(itemCount) : 0.0f;
    scrollView->SetNormalizedPosition({first, 0});
    value = scrollView->horizontalNormalizedPosition();
    scrollView->horizontal = direction == SnapDirection::Horizontal;
    scrollView->vertical = direction == SnapDirection::Vertical;
}

void DragSnapper::OnBeginDrag(const ui::PointerEventData& /*eventData*/) { StopAllTasks(); }

void DragSnapper::OnEndDrag(const ui::PointerEventData& /*eventData*/) {
    if (itemCount < 2) {
        engine::DebugLog::Log("Item count must be 2 or more");
        return;
    }
    ARCON_FAIL_COND(!scrollView, "The snapper has no scroll view.");
    const float step = 1.0f / static_cast<float>(itemCount - 1);
    const float start = AxisPosition();
    const float moved = (start - value) / step;
    // Round half to even, like the nearest-integer rounding of the default floating-point mode.
    target = static_cast<int32_t>(std::nearbyint(value / step));
    if (moved > snapPercentage) {
        ++target;
    } else if (moved < -snapPercentage) {
        --target;
    }
    target = std::clamp(target, 0, itemCount - 1);
    const float end = step * static_cast<float>(target);
    float duration = std::fabs((end - start) / speed);
    // A speed of 0 would never arrive; such a snap lands at once.
    if (!std::isfinite(duration)) duration = 0;
    StopAllTasks();
    StartTask(Snap(start, end, duration));
}

engine::Task DragSnapper::Snap(float start, float end, float duration) {
    float t = 0;
    while (true) {
        t = duration > 0 ? std::min(1.0f, t + engine::Time::deltaTime() / duration) : 1.0f;
        value = engine::Lerp(start, end, decelerationCurve.Evaluate(t));
        SetAxisPosition(value);
        if (t >= 1) co_return;
        // One step a frame, taken after the scroll view's own movement of that frame.
        co_await engine::NextFrame{};
        co_await engine::EndOfFrame{};
    }
}

float DragSnapper::AxisPosition() const {
    return direction == SnapDirection::Horizontal ? scrollView->horizontalNormalizedPosition()
                                                  : scrollView->verticalNormalizedPosition();
}

void DragSnapper::SetAxisPosition(float position) {
    if (!scrollView) return;
    if (direction == SnapDirection::Horizontal) {
        scrollView->SetHorizontalNormalizedPosition(position);
    } else {
        scrollView->SetVerticalNormalizedPosition(position);
    }
}

}  // namespace arcon::editor
