/*
 * Tests a screen point against the explicit rectangle when one is set, otherwise against the
 * object's transform.
 */
#include "platform/input/collider.h"

#include "platform/engine/rect_transform.h"

namespace arcon::input {

bool Collider::ContainsScreenPoint(engine::Vector2 screenPoint) const {
    if (screenRect) return screenRect->Contains(screenPoint);
    return transform().ContainsScreenPoint(screenPoint);
}

}  // namespace arcon::input
