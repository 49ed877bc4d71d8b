#pragma once

#include <string>
#include <string_view>

#include "platform/engine/math.h"
#include "platform/input/key_code.h"
#include "platform/input/touch.h"

namespace arcon::engine {
class Engine;
}

namespace arcon::input {

// The process-wide input state of the current frame: touches, the mouse, the wheel axis, keys and typed
// text. A driver (headless or desktop) queues what happened between frames through the Queue* calls;
// BeginFrame(), run at the start of a frame, turns the queue into this frame's state. An event that would
// clash with an earlier one of the same frame (a finger lifted in the frame it went down, a second press of
// a button) waits for the next frame, so that no down or up is ever lost.
class Input {
public:
    static constexpr int kMouseButtonCount = 3;
    // Mouse-wheel notches per unit of the "Mouse ScrollWheel" axis.
    static constexpr float kScrollNotchesPerAxisUnit = 10.0f;

    // Touches. While no finger is down, a held (or just released) left mouse button is reported as the
    // first touch, with the finger id kMouseFingerId.
    static int touchCount();
    // The touch at the index, in the order the fingers went down; out of range: a log line and a default.
    static Touch GetTouch(int index);
    // Off: only the first finger is reported; fingers that go down while another is down stay unreported
    // for as long as they are held.
    static bool multiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);

    // The pointer (mouse) position in screen pixels.
    static engine::Vector2 mousePosition();
    // Buttons: 0 left, 1 right, 2 middle.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // The wheel movement of this frame in notches (y up: away from the user).
    static engine::Vector2 mouseScrollDelta();

    // Axes by name; "Mouse ScrollWheel" is the wheel movement of this frame. Unknown names read 0.
    static float GetAxis(std::string_view axisName);

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    // The UTF-8 text typed in this frame.
    static const std::string& inputString();

    // Feeding, for drivers. Each call queues one event for the next BeginFrame().
    static void QueueTouchDown(int fingerId, engine::Vector2 position);
    static void QueueTouchMove(int fingerId, engine::Vector2 position);
    static void QueueTouchUp(int fingerId);
    static void QueueTouchCancel(int fingerId);
    static void QueueMouseMove(engine::Vector2 position);
    static void QueueMouseDown(int button);
    static void QueueMouseUp(int button);
    // A value of the "Mouse ScrollWheel" axis; several in one frame add up.
    static void QueueScrollWheel(float axisValue);
    static void QueueKeyDown(KeyCode key);
    static void QueueKeyUp(KeyCode key);
    static void QueueText(std::string_view utf8);
    // Number of events waiting for a coming frame.
    static int queuedEventCount();

    // Starts a frame: ends touches that ended in the previous frame, marks the others stationary, then
    // applies the queued events.
    static void BeginFrame();
    // Registers BeginFrame() as an input-phase hook of the engine; returns the hook id. A driver calls it
    // before anything else registers input-phase hooks, so the frame's input is in place for them.
    static int AttachTo(engine::Engine& engine);
    // Forgets every touch, button, key and queued event, and switches multi-touch back on.
    static void Reset();
};

}  // namespace arcon::input
