#pragma once

#include <map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/input/touch.h"
#include "platform/ui/pointer_event_data.h"

namespace arcon::ui {

// The pointer-event dispatcher; it lives on a screen object named "EventSystem". At the start of every frame
// (after the driver has delivered the frame's input) it turns the touches of input::Input, the mouse
// standing in for the first one, into pointer events; the wheel into scroll events; and typed text and
// editing keys into edits of the focused input field.
//
// Hit test: the objects with an active pointer target (image displays, controls) that contain the point on
// screen, front-most first: later siblings above earlier ones, children above their parent. Pointer-down goes
// to the first object, from the hit one up its parents, with a pointer-down handler; a drag begins once the
// pointer is dragThreshold pixels from where it went down and goes to the first object up from the hit one
// with a drag handler. Every active component of the receiving object implementing the interface gets the
// event.
class EventSystem : public engine::Component {
public:
    static constexpr const char* kObjectName = "EventSystem";
    static constexpr int kDefaultDragThreshold = 10;

    // In pixels.
    int dragThreshold = kDefaultDragThreshold;

    // The dispatching event system: the first one created that still exists.
    static EventSystem* current();

    // Pointer targets under the screen point, front-most first.
    std::vector<engine::SceneObject*> RaycastAll(engine::Vector2 screenPoint) const;
    // The front-most one, or none.
    engine::SceneObject* Raycast(engine::Vector2 screenPoint) const;

    // Runs one frame's dispatch; the frame hook calls it.
    void Dispatch();

protected:
    void OnCreate() override;
    void OnDestroyed() override;

private:
    void ProcessTouch(const input::Touch& touch, int index);
    void Press(PointerEventData& data);
    void Move(PointerEventData& data);
    void Release(PointerEventData& data, bool canClick);
    void ProcessScroll();
    void ProcessKeyboard();

    int hookId_ = 0;
    std::map<int, PointerEventData> pointers_;
};

}  // namespace arcon::ui
