#pragma once

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"

namespace arcon::ui {

// Clips what the object's children draw to the object's rectangle, and keeps the pointer from reaching
// the parts of them that lie outside it: what is cut off can neither be seen nor pressed.
class RectMask : public engine::Component {};

// Whether a screen point lies inside every masking ancestor of the object (the object's own mask, which
// clips only its children, aside).
bool InsideMasks(const engine::SceneObject& object, engine::Vector2 screenPoint);

}  // namespace arcon::ui
