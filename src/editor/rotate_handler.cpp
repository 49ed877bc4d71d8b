/*
 * Turns an element by the angle its first touch sweeps around it, active only while the
 * DragHandler on the same object has ItemBeingRotated set. OnBeginDrag stores the starting angle,
 * OnDrag subtracts it from the current one, and OnEndDrag clears the flag, which gives later drags
 * back to DragHandler for moving.
 */
#include "editor/rotate_handler.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "editor/drag_handler.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"
#include "platform/engine/scene_object.h"
#include "platform/input/input.h"

namespace arcon::editor {
namespace {

std::string FormatEuler(engine::Vector3 v) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%.1f, %.1f, %.1f)", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return buffer;
}

}  // namespace

bool RotateHandler::InRotationMode() const {
    const DragHandler* drag = gameObject().GetComponent<DragHandler>();
    return drag != nullptr && drag->ItemBeingRotated;
}

std::optional<float> RotateHandler::TouchAngle() const {
    if (input::Input::touchCount() == 0) return std::nullopt;
    const engine::Vector2 touch = input::Input::GetTouch(0).position;
    const engine::Vector3 element = transform().position();
    return std::atan2(touch.y - element.y, touch.x - element.x) * 180.0f / engine::kPi;
}

void RotateHandler::OnBeginDrag(const ui::PointerEventData& /*eventData*/) {
    if (!InRotationMode()) return;
    if (auto angle = TouchAngle()) startingAngle = *angle;
}

void RotateHandler::OnDrag(const ui::PointerEventData& /*eventData*/) {
    if (!InRotationMode()) return;
    auto angle = TouchAngle();
    if (!angle) return;
    // A start at 30 degrees and a touch now at 75 set 45. Crossing the 180 degree line is
    // harmless: from 170 to -170 gives -340, the same rotation as 20.
    rotationEuler = {0, 0, *angle - startingAngle};
    transform().SetEulerAngles(rotationEuler);
    engine::DebugLog::Log(FormatEuler(transform().eulerAngles()));
}

void RotateHandler::OnEndDrag(const ui::PointerEventData& /*eventData*/) {
    if (auto* drag = gameObject().GetComponent<DragHandler>()) drag->ItemBeingRotated = false;
}

}  // namespace arcon::editor
