#pragma once

#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"

namespace arcon::ui {

enum class InputButton { Left, Right, Middle };

// What a pointer event carries. Positions are screen pixels, origin bottom-left, y up.
struct PointerEventData {
    // The finger id of the touch (the mouse standing in for a touch: input::kMouseFingerId).
    int pointerId = 0;
    // Index of the touch in this frame's input::Input touches.
    int touchIndex = 0;
    InputButton button = InputButton::Left;
    engine::Vector2 position;
    // Movement since the previous frame.
    engine::Vector2 delta;
    // Where the pointer went down.
    engine::Vector2 pressPosition;
    // Wheel movement in notches, for scroll events.
    engine::Vector2 scrollDelta;
    bool dragging = false;
    // Whether releasing over the pressed object still counts as a click.
    bool eligibleForClick = false;

    // The front-most pointer target under the pointer.
    engine::Handle<engine::SceneObject> pointerCurrentRaycast;
    // The object that got the pointer-down (or, with no pointer-down handler, the one that takes clicks).
    engine::Handle<engine::SceneObject> pointerPress;
    // The object hit when the pointer went down.
    engine::Handle<engine::SceneObject> rawPointerPress;
    // The object that gets the drag events.
    engine::Handle<engine::SceneObject> pointerDrag;
};

}  // namespace arcon::ui
