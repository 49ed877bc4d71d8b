#pragma once

#include "platform/engine/math.h"

namespace arcon::input {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen in the current frame. Positions are screen pixels, origin bottom-left, y up.
struct Touch {
    int fingerId = 0;
    engine::Vector2 position;
    // Movement since the previous frame.
    engine::Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

// The finger id of the touch that the left mouse button stands for while no finger is down.
inline constexpr int kMouseFingerId = -1;

}  // namespace arcon::input
