/*
 * Once per frame, the current event system turns touches, wheel movement and keys into calls on
 * component interfaces. Each touch has an entry in pointers_, keyed by finger id, which carries
 * the pressed object, the drag object and click eligibility from one frame to the next. A touch
 * passes through Press on its first frame, Move on every frame and Release when it ends or
 * disappears; scrolling and the keyboard follow. Objects are held through handles because a
 * handler may destroy them between steps. One shared handle decides which event system dispatches
 * when several exist.
 */
#include "platform/ui/event_system.h"

#include <set>

#include "platform/engine/engine.h"
#include "platform/engine/rect_transform.h"
#include "platform/input/input.h"
#include "platform/ui/input_field.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/rect_mask.h"

namespace arcon::ui {

namespace {

using engine::Handle;
using engine::SceneObject;

// Shared by all event systems. The handle gives null once its system is destroyed, which lets
// another take the role.
engine::Handle<EventSystem>& Current() {
    static engine::Handle<EventSystem> system;
    return system;
}

// Gathers handles before any handler runs, so Execute does not walk the component list while
// handlers may be changing it. A null or dying object gives an empty list.
template <typename I>
std::vector<Handle<engine::Component>> Receivers(SceneObject* object) {
    std::vector<Handle<engine::Component>> out;
    if (!object || !object->IsAlive()) return out;
    for (const auto& c : object->components()) {
        if (c->IsAlive() && c->isActiveAndEnabled() && dynamic_cast<I*>(c.get())) out.emplace_back(c.get());
    }
    return out;
}

// The object, from this one up its parents, with an active component implementing the interface.
template <typename I>
SceneObject* FindHandler(SceneObject* object) {
    for (SceneObject* o = object; o; o = o->parent()) {
        if (!Receivers<I>(o).empty()) return o;
    }
    return nullptr;
}

// Calls the member on every receiver of the object; a receiver destroyed by an earlier one is skipped.
template <typename I, typename Fn>
bool Execute(SceneObject* object, Fn fn) {
    auto receivers = Receivers<I>(object);
    for (auto& h : receivers) {
        if (engine::Component* c = h.Get()) fn(*dynamic_cast<I*>(c));
    }
    return !receivers.empty();
}

// One active component that accepts the pointer is enough to make the whole object a target.
bool AcceptsPointer(const SceneObject& object) {
    for (const auto& c : object.components()) {
        if (!c->IsAlive() || !c->isActiveAndEnabled()) continue;
        if (auto* t = dynamic_cast<const IPointerTarget*>(c.get()); t && t->AcceptsPointer()) return true;
    }
    return false;
}

}  // namespace

// The walk starts at the parent, so a mask does not clip its own object. Every masked ancestor
// must contain the point; being outside one is enough to fail.
bool InsideMasks(const SceneObject& object, engine::Vector2 screenPoint) {
    for (const SceneObject* o = object.parent(); o != nullptr; o = o->parent())
        if (o->GetComponent<RectMask>() != nullptr && !o->transform().ContainsScreenPoint(screenPoint))
            return false;
    return true;
}

EventSystem* EventSystem::current() { return Current().Get(); }

void EventSystem::OnCreate() {
    // A later event system leaves the existing one in charge but still registers its hook, so that
    // it can take over in Dispatch.
    if (!Current()) Current() = Handle<EventSystem>(this);
    hookId_ = engine().AddFrameHook(engine::FramePhase::Input, [this] { Dispatch(); });
}

void EventSystem::OnDestroyed() {
    // The hook's lambda captures this, so it must be removed before the object goes away.
    if (hookId_ != 0) engine().RemoveFrameHook(hookId_);
    hookId_ = 0;
    if (Current() == this) Current().Reset();
}

std::vector<SceneObject*> EventSystem::RaycastAll(engine::Vector2 screenPoint) const {
    std::vector<SceneObject*> hits;
    auto objects = engine().AllObjects(engine::IncludeInactive::No);
    // Walking the list backwards gives front-most first, the order Raycast depends on when it
    // takes the first hit.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        SceneObject* o = *it;
        if (o->destroyPending()) continue;
        if (AcceptsPointer(*o) && o->transform().ContainsScreenPoint(screenPoint) &&
            InsideMasks(*o, screenPoint))
            hits.push_back(o);
    }
    return hits;
}

SceneObject* EventSystem::Raycast(engine::Vector2 screenPoint) const {
    auto hits = RaycastAll(screenPoint);
    return hits.empty() ? nullptr : hits.front();
}

void EventSystem::Dispatch() {
    // The first event system gone, the next one that dispatches takes over.
    if (!Current()) Current() = Handle<EventSystem>(this);
    // Each event system's hook runs, but only the current one gets past this line, so input is not
    // delivered twice.
    if (!isActiveAndEnabled() || current() != this) return;
    std::set<int> seen;
    int count = input::Input::touchCount();
    for (int i = 0; i < count; ++i) {
        input::Touch touch = input::Input::GetTouch(i);
        seen.insert(touch.fingerId);
        ProcessTouch(touch, i);
    }
    // A pointer whose touch vanished without ending (the mouse giving way to a finger) ends without a click.
    for (auto it = pointers_.begin(); it != pointers_.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        // The entry is copied and erased first, so handlers called by Release find the pointer
        // already gone from the map and the iterator is already past it.
        PointerEventData data = it->second;
        it = pointers_.erase(it);
        Release(data, false);
    }
    ProcessScroll();
    ProcessKeyboard();
}

void EventSystem::ProcessTouch(const input::Touch& touch, int index) {
    // A finger id without an entry marks a new press; the phase is consulted only for the end of
    // the touch.
    auto found = pointers_.find(touch.fingerId);
    bool fresh = found == pointers_.end();
    if (fresh) {
        PointerEventData data;
        data.pointerId = touch.fingerId;
        data.position = touch.position;
        data.pressPosition = touch.position;
        data.touchIndex = index;
        found = pointers_.emplace(touch.fingerId, data).first;
    }
    PointerEventData& data = found->second;
    data.touchIndex = index;
    // A new pointer has no earlier position to measure from. Its zero delta makes Move return at
    // once, so a drag cannot begin on the frame of the press.
    data.delta = fresh ? engine::Vector2{} : touch.deltaPosition;
    data.position = touch.position;
    // Refreshed every frame, because Release compares the object under the pointer now with the
    // one that was pressed.
    data.pointerCurrentRaycast = Raycast(touch.position);
    if (fresh) Press(data);

    // A touch that moved and lifted within one frame drags to where it lifted before it is released.
    Move(data);
    bool ended = touch.phase == input::TouchPhase::Ended || touch.phase == input::TouchPhase::Canceled;
    if (!ended) return;
    // data refers into the map and dies with the erase, so Release works on a copy.
    PointerEventData last = data;
    pointers_.erase(touch.fingerId);
    Release(last, touch.phase == input::TouchPhase::Ended);
}

void EventSystem::Press(PointerEventData& data) {
    SceneObject* hit = data.pointerCurrentRaycast.Get();
    data.eligibleForClick = true;
    data.dragging = false;
    data.pressPosition = data.position;
    data.rawPointerPress = hit;

    // Pressing anywhere but on the focused field ends its edit.
    if (InputField* field = InputField::focused()) {
        // The walk up the parents makes a press on a child of the field count as a press on the
        // field itself, which keeps the focus.
        SceneObject* fieldHit = nullptr;
        for (SceneObject* o = hit; o && !fieldHit; o = o->parent()) {
            if (o->GetComponent<InputField>()) fieldHit = o;
        }
        if (fieldHit != &field->gameObject()) field->DeactivateInputField();
    }

    // A pointer-down handler takes precedence. Without one, the nearest click handler is
    // remembered as the pressed object, so that Release can still match a click to it.
    SceneObject* press = FindHandler<IPointerDownHandler>(hit);
    if (press) {
        Execute<IPointerDownHandler>(press, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
    } else {
        press = FindHandler<IPointerClickHandler>(hit);
    }
    data.pointerPress = press;
    data.pointerDrag = FindHandler<IDragHandler>(hit);
}

void EventSystem::Move(PointerEventData& data) {
    SceneObject* drag = data.pointerDrag.Get();
    if (!drag || data.delta == engine::Vector2{}) return;
    if (!data.dragging) {
        float distance = engine::Vector2::Distance(data.pressPosition, data.position);
        // With a threshold of 10, a press at (100, 100) starts dragging at (106, 108), where the
        // distance is exactly 10. Until then the pointer may still click.
        if (distance < static_cast<float>(dragThreshold)) return;
        Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data); });
        data.dragging = true;
        // A drag is no click. When it takes the pointer from a different pressed object, that press ends.
        data.eligibleForClick = false;
        // Clearing the pressed object keeps Release from sending a second pointer-up. When the
        // same object is both pressed and dragged, it stays pressed and gets its pointer-up on
        // release.
        if (data.pointerPress != drag) {
            if (SceneObject* press = data.pointerPress.Get()) {
                Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
            }
            data.pointerPress.Reset();
            data.rawPointerPress.Reset();
        }
    }
    // The handle is read again because the begin-drag or pointer-up handlers may have destroyed
    // the object.
    if (SceneObject* target = data.pointerDrag.Get()) {
        Execute<IDragHandler>(target, [&](IDragHandler& h) { h.OnDrag(data); });
    }
}

// The order is pointer-up, click, then end of drag. canClick is false for a cancelled or vanished
// touch, which still gets its pointer-up and end of drag.
void EventSystem::Release(PointerEventData& data, bool canClick) {
    if (SceneObject* press = data.pointerPress.Get()) {
        Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
        SceneObject* clickTarget = FindHandler<IPointerClickHandler>(data.pointerCurrentRaycast.Get());
        // A click needs the release to land on an object whose nearest click handler is the
        // pressed object. Pressing one button and lifting over another clicks neither.
        if (canClick && data.eligibleForClick && clickTarget == press) {
            Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
        }
    }
    data.eligibleForClick = false;
    if (data.dragging) {
        data.dragging = false;
        if (SceneObject* drag = data.pointerDrag.Get()) {
            Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(data); });
        }
    }
    data.pointerPress.Reset();
    data.pointerDrag.Reset();
}

void EventSystem::ProcessScroll() {
    engine::Vector2 delta = input::Input::mouseScrollDelta();
    if (delta == engine::Vector2{}) return;
    // Scrolling needs no press, so it uses a temporary event instead of an entry in pointers_.
    // With nothing under the mouse the target is null and Execute does nothing.
    PointerEventData data;
    data.pointerId = input::kMouseFingerId;
    data.position = input::Input::mousePosition();
    data.scrollDelta = delta;
    data.pointerCurrentRaycast = Raycast(data.position);
    SceneObject* target = FindHandler<IScrollHandler>(data.pointerCurrentRaycast.Get());
    Execute<IScrollHandler>(target, [&](IScrollHandler& h) { h.OnScroll(data); });
}

void EventSystem::ProcessKeyboard() {
    using input::Input;
    using input::KeyCode;
    InputField* field = InputField::focused();
    if (!field) return;
    Handle<InputField> handle(field);
    // Typed text goes in before the editing keys are applied, so a Backspace in the same frame
    // removes the last character just typed.
    if (!Input::inputString().empty()) field->InsertText(Input::inputString());
    if (Input::GetKeyDown(KeyCode::Backspace)) field->Backspace();
    if (Input::GetKeyDown(KeyCode::Delete)) field->DeleteForward();
    if (Input::GetKeyDown(KeyCode::LeftArrow)) field->MoveCaret(-1);
    if (Input::GetKeyDown(KeyCode::RightArrow)) field->MoveCaret(1);
    if (Input::GetKeyDown(KeyCode::Home)) field->MoveCaretToStart();
    if (Input::GetKeyDown(KeyCode::End)) field->MoveCaretToEnd();
    // In a multi-line field Return is text and Escape ends the edit; in a single-line field either
    // key ends it. DeactivateInputField ignores a field without focus, so both keys in one frame
    // do not end the same edit twice.
    bool newline = field->lineType == InputLineType::MultiLine;
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::KeypadEnter)) {
        if (newline) {
            field->InsertText("\n");
        } else {
            field->DeactivateInputField();
        }
    }
    if (handle && Input::GetKeyDown(KeyCode::Escape)) handle->DeactivateInputField();
}

}  // namespace arcon::ui
