#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/input/key_code.h"

namespace arcon::ui {
class Button;
class InputField;
}  // namespace arcon::ui

namespace arcon::headless {

enum class PinchEnd { Lift, Hold };

// Input that a test or the command line scripts ahead of the frames. Each call schedules its events; an
// event scheduled now is delivered at the start of the next frame, and the gestures that span frames
// (taps, drags, pinches, key presses) go on in the frames after it. Events of one frame that clash (a finger
// lifted in the frame it went down) are spread over frames by input::Input.
class ScriptedInput {
public:
    void TouchDown(int fingerId, engine::Vector2 position);
    void TouchMove(int fingerId, engine::Vector2 position);
    void TouchUp(int fingerId);
    void TouchCancel(int fingerId);
    // Down in the next frame, up in the frame after.
    void Tap(engine::Vector2 position, int fingerId = 0);
    // Down at `from` in the next frame, then `frames` evenly spaced moves ending at `to`, then up.
    void Drag(int fingerId, engine::Vector2 from, engine::Vector2 to, int frames);
    // Fingers 0 and 1 on a horizontal line through the centre: down `startDistance` pixels apart in the next
    // frame, then `frames` moves to `endDistance` apart, then (PinchEnd::Lift) both up.
    void Pinch(engine::Vector2 center, float startDistance, float endDistance, int frames,
               PinchEnd end = PinchEnd::Lift);

    void PointerMove(engine::Vector2 position);
    void MouseDown(int button = 0);
    void MouseUp(int button = 0);
    // One frame's value of the "Mouse ScrollWheel" axis, in each of `frames` frames.
    void ScrollWheel(float axisValue, int frames = 1);
    // Down in the next frame, up in the frame after.
    void KeyPress(input::KeyCode key);
    void TypeText(std::string_view utf8);

    // Frames that still have scripted events.
    int pendingFrames() const { return static_cast<int>(frames_.size()); }

    // What a user does through a control, at once: a click on the button (when it is active and
    // interactable), and typing into the field (focus, the text, end of edit). Both return whether the
    // control took it.
    static bool Click(ui::Button& button);
    static bool Type(ui::InputField& field, std::string_view text);

    // Queues the events of the coming frame with input::Input; the driver calls it at the start of a frame.
    void DeliverNextFrame();

private:
    void At(size_t frame, std::function<void()> event);

    std::deque<std::vector<std::function<void()>>> frames_;
};

}  // namespace arcon::headless
