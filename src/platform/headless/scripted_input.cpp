/*
 * Turns scripted gestures into closures filed by frame, which later queue raw events with
 * input::Input. The scheduling calls go through At, where index 0 is the next frame to be
 * delivered, and DeliverNextFrame takes one slot off the front. Calls made with no frame run
 * between them therefore overlap instead of following one another. Click and Type bypass the
 * schedule and act on the control at once.
 */
#include "platform/headless/scripted_input.h"

#include <string>

#include "platform/engine/debug_log.h"
#include "platform/input/input.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"

namespace arcon::headless {

using input::Input;

// Fills any gap with empty slots, which hold later events back: index 3 on an empty schedule makes
// four slots, and the first three deliver nothing.
void ScriptedInput::At(size_t frame, std::function<void()> event) {
    while (frames_.size() <= frame) frames_.emplace_back();
    frames_[frame].push_back(std::move(event));
}

void ScriptedInput::TouchDown(int fingerId, engine::Vector2 position) {
    At(0, [=] { Input::QueueTouchDown(fingerId, position); });
}

void ScriptedInput::TouchMove(int fingerId, engine::Vector2 position) {
    At(0, [=] { Input::QueueTouchMove(fingerId, position); });
}

void ScriptedInput::TouchUp(int fingerId) {
    At(0, [=] { Input::QueueTouchUp(fingerId); });
}

void ScriptedInput::TouchCancel(int fingerId) {
    At(0, [=] { Input::QueueTouchCancel(fingerId); });
}

void ScriptedInput::Tap(engine::Vector2 position, int fingerId) {
    At(0, [=] { Input::QueueTouchDown(fingerId, position); });
    At(1, [=] { Input::QueueTouchUp(fingerId); });
}

void ScriptedInput::Drag(int fingerId, engine::Vector2 from, engine::Vector2 to, int frames) {
    // Negative counts must stop here: cast to size_t, -5 would ask At for a slot near the top of
    // the range.
    ARCON_FAIL_COND(frames < 1, "A drag needs at least one frame of movement.");
    At(0, [=] { Input::QueueTouchDown(fingerId, from); });
    // From x 0 to 100 in 4 frames: down at 0, moves to 25, 50, 75 and 100 in slots 1 to 4, up in
    // slot 5.
    for (int k = 1; k <= frames; ++k) {
        engine::Vector2 p =
            engine::Vector2::Lerp(from, to, static_cast<float>(k) / static_cast<float>(frames));
        At(static_cast<size_t>(k), [=] { Input::QueueTouchMove(fingerId, p); });
    }
    At(static_cast<size_t>(frames) + 1, [=] { Input::QueueTouchUp(fingerId); });
}

void ScriptedInput::Pinch(engine::Vector2 center, float startDistance, float endDistance, int frames,
                          PinchEnd end) {
    ARCON_FAIL_COND(frames < 1, "A pinch needs at least one frame of movement.");
    auto place = [center](float distance, int finger) {
        return center + engine::Vector2{finger == 0 ? -distance / 2 : distance / 2, 0};
    };
    At(0, [=] {
        Input::QueueTouchDown(0, place(startDistance, 0));
        Input::QueueTouchDown(1, place(startDistance, 1));
    });
    // Distance 200 to 400 around x 500 in 2 frames: the fingers start at 400 and 600, then move to
    // 350 and 650, then 300 and 700.
    for (int k = 1; k <= frames; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(frames);
        float d = startDistance + (endDistance - startDistance) * t;
        At(static_cast<size_t>(k), [=] {
            Input::QueueTouchMove(0, place(d, 0));
            Input::QueueTouchMove(1, place(d, 1));
        });
    }
    if (end == PinchEnd::Lift) {
        At(static_cast<size_t>(frames) + 1, [] {
            Input::QueueTouchUp(0);
            Input::QueueTouchUp(1);
        });
    }
}

void ScriptedInput::PointerMove(engine::Vector2 position) {
    At(0, [=] { Input::QueueMouseMove(position); });
}

void ScriptedInput::MouseDown(int button) {
    At(0, [=] { Input::QueueMouseDown(button); });
}

void ScriptedInput::MouseUp(int button) {
    At(0, [=] { Input::QueueMouseUp(button); });
}

void ScriptedInput::ScrollWheel(float axisValue, int frames) {
    for (int k = 0; k < frames; ++k) At(static_cast<size_t>(k), [=] { Input::QueueScrollWheel(axisValue); });
}

void ScriptedInput::KeyPress(input::KeyCode key) {
    At(0, [=] { Input::QueueKeyDown(key); });
    At(1, [=] { Input::QueueKeyUp(key); });
}

void ScriptedInput::TypeText(std::string_view utf8) {
    // The closure owns a copy, since the caller's text may be gone when the frame runs.
    At(0, [text = std::string(utf8)] { Input::QueueText(text); });
}

bool ScriptedInput::Click(ui::Button& button) { return button.Press(); }

bool ScriptedInput::Type(ui::InputField& field, std::string_view text) {
    if (!field.IsInteractable() || field.readOnly) return false;
    field.ActivateInputField();
    field.SetText(text);
    field.DeactivateInputField();
    return true;
}

void ScriptedInput::DeliverNextFrame() {
    if (frames_.empty()) return;
    // The slot leaves the deque before its events run, so an event that schedules more input
    // neither disturbs this loop nor lands in the current frame.
    auto events = std::move(frames_.front());
    frames_.pop_front();
    for (auto& e : events) e();
}

}  // namespace arcon::headless
