/*
 * Collects raw input events in a queue and turns them, once per frame, into a state that the
 * getters read. The Queue* calls go through Push; BeginFrame clears what lasted one frame, passes
 * events to Apply in order until one clashes, and then lets UpdateMouseTouch derive a touch from
 * the left button. All of it shares one State without a lock, so feeding and reading belong on the
 * same thread.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"

namespace arcon::input {

namespace {

using engine::Vector2;

struct Event {
    enum class Kind {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        MouseMove,
        MouseDown,
        MouseUp,
        Wheel,
        KeyDown,
        KeyUp,
        Text
    };
    Kind kind = Kind::Text;
    int id = 0;  // finger id, mouse button or key
    Vector2 position;
    float value = 0;
    std::string text;
};

// Hidden fingers are tracked too, so that their moves and lifts find a record and they stay hidden
// after the first finger is gone.
struct TouchRecord {
    Touch touch;
    // Went down while another finger was down and multi-touch was off.
    bool unreported = false;
};

// The queue, live touches, held buttons and held keys carry over between frames; down, up, wheel,
// keysDown, keysUp and text last for one.
struct State {
    std::vector<Event> queue;
    std::vector<TouchRecord> touches;
    std::optional<Touch> mouseTouch;
    bool multiTouch = true;
    Vector2 mousePosition;
    Vector2 mouseTouchLast;
    std::array<bool, Input::kMouseButtonCount> held{};
    std::array<bool, Input::kMouseButtonCount> down{};
    std::array<bool, Input::kMouseButtonCount> up{};
    float wheel = 0;
    std::set<KeyCode> keysHeld;
    std::set<KeyCode> keysDown;
    std::set<KeyCode> keysUp;
    std::string text;
};

State& S() {
    static State state;
    return state;
}

// An ended or canceled touch stays in the list for the rest of its frame so readers can see that
// phase; this tells it from a finger still down.
bool IsLive(const Touch& t) { return t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled; }

TouchRecord* FindLive(int fingerId) {
    for (auto& r : S().touches) {
        if (r.touch.fingerId == fingerId && IsLive(r.touch)) return &r;
    }
    return nullptr;
}

bool ValidButton(int button) { return button >= 0 && button < Input::kMouseButtonCount; }

// The pointers lead into State, so they hold only until the touches change.
std::vector<const Touch*> Reported() {
    State& s = S();
    std::vector<const Touch*> out;
    for (const auto& r : s.touches) {
        if (!r.unreported) out.push_back(&r.touch);
    }
    if (out.empty() && s.mouseTouch) out.push_back(&*s.mouseTouch);
    // Needed when multi-touch goes off while two fingers are already down: neither is marked
    // unreported, so the cut hides the second.
    if (!s.multiTouch && out.size() > 1) out.resize(1);
    return out;
}

void Push(Event::Kind kind, int id = 0, Vector2 position = {}, float value = 0, std::string text = {}) {
    Event e;
    e.kind = kind;
    e.id = id;
    e.position = position;
    e.value = value;
    e.text = std::move(text);
    S().queue.push_back(std::move(e));
}

// Applies one event; false when it clashes with an earlier event of this frame and has to wait.
bool Apply(const Event& e, std::set<int>& fingerEdges, std::set<int>& buttonEdges,
           std::set<KeyCode>& keyEdges) {
    State& s = S();
    switch (e.kind) {
        case Event::Kind::TouchDown: {
            // A finger lifted and put down again between two frames shows Ended now and Began in
            // the next frame.
            if (fingerEdges.contains(e.id)) return false;
            if (FindLive(e.id)) return true;  // already down
            bool othersDown = std::any_of(s.touches.begin(), s.touches.end(), [](const TouchRecord& r) {
                return !r.unreported && IsLive(r.touch);
            });
            s.touches.push_back(
                {Touch{e.id, e.position, {}, TouchPhase::Began}, !s.multiTouch && othersDown});
            fingerEdges.insert(e.id);
            return true;
        }
        case Event::Kind::TouchMove: {
            TouchRecord* r = FindLive(e.id);
            if (!r) return true;
            // Several moves in a frame add up: from 10 to 14 to 20 gives 4 + 6 = 10, the whole way
            // since the last frame.
            r->touch.deltaPosition += e.position - r->touch.position;
            r->touch.position = e.position;
            // A finger that began this frame keeps Began even when it also moved, so the start of
            // the touch isn't hidden.
            if (r->touch.phase == TouchPhase::Stationary) r->touch.phase = TouchPhase::Moved;
            return true;
        }
        case Event::Kind::TouchUp:
        case Event::Kind::TouchCancel: {
            // Lifting in the frame of the touch down would overwrite Began before a reader saw it,
            // so the lift waits.
            if (fingerEdges.contains(e.id)) return false;
            TouchRecord* r = FindLive(e.id);
            if (!r) return true;
            r->touch.phase = e.kind == Event::Kind::TouchUp ? TouchPhase::Ended : TouchPhase::Canceled;
            fingerEdges.insert(e.id);
            return true;
        }
        case Event::Kind::MouseMove:
            s.mousePosition = e.position;
            return true;
        case Event::Kind::MouseDown:
        case Event::Kind::MouseUp: {
            if (buttonEdges.contains(e.id)) return false;
            bool press = e.kind == Event::Kind::MouseDown;
            // The index needs no check here because QueueMouseDown and QueueMouseUp reject buttons
            // outside 0 to 2.
            auto b = static_cast<size_t>(e.id);
            // A press of a held button, or a release of a free one, is used up without raising an
            // edge.
            if (s.held[b] == press) return true;
            s.held[b] = press;
            (press ? s.down : s.up)[b] = true;
            buttonEdges.insert(e.id);
            return true;
        }
        case Event::Kind::Wheel:
            s.wheel += e.value;
            return true;
        case Event::Kind::KeyDown:
        case Event::Kind::KeyUp: {
            auto key = static_cast<KeyCode>(e.id);
            if (keyEdges.contains(key)) return false;
            bool press = e.kind == Event::Kind::KeyDown;
            if (s.keysHeld.contains(key) == press) return true;
            if (press) {
                s.keysHeld.insert(key);
                s.keysDown.insert(key);
            } else {
                s.keysHeld.erase(key);
                s.keysUp.insert(key);
            }
            keyEdges.insert(key);
            return true;
        }
        case Event::Kind::Text:
            s.text += e.text;
            return true;
    }
    return true;
}

void UpdateMouseTouch() {
    State& s = S();
    // A finger that ended this frame still counts, so the mouse can't start a touch until the
    // frame after.
    if (!s.touches.empty()) {
        // A finger took over: the mouse no longer stands in for it.
        s.mouseTouch.reset();
        return;
    }
    // The end was on show for one frame. Clearing it before the press check lets a new press in
    // this frame begin a fresh touch.
    if (s.mouseTouch && !IsLive(*s.mouseTouch)) {
        s.mouseTouch.reset();
    }
    if (!s.mouseTouch) {
        // Only the press itself starts a touch; a button still held when the last finger leaves
        // does not.
        if (s.down[0]) {
            s.mouseTouch = Touch{kMouseFingerId, s.mousePosition, {}, TouchPhase::Began};
            s.mouseTouchLast = s.mousePosition;
        }
        return;
    }
    Touch& t = *s.mouseTouch;
    t.deltaPosition = s.mousePosition - s.mouseTouchLast;
    t.position = s.mousePosition;
    s.mouseTouchLast = s.mousePosition;
    if (s.up[0]) {
        t.phase = TouchPhase::Ended;
    } else {
        t.phase = t.deltaPosition == Vector2{} ? TouchPhase::Stationary : TouchPhase::Moved;
    }
}

}  // namespace

int Input::touchCount() { return static_cast<int>(Reported().size()); }

Touch Input::GetTouch(int index) {
    auto touches = Reported();
    ARCON_FAIL_COND_V(index < 0 || index >= static_cast<int>(touches.size()), Touch{},
                      "Touch index out of range.");
    return *touches[static_cast<size_t>(index)];
}

bool Input::multiTouchEnabled() { return S().multiTouch; }

// Switching on does not reveal fingers already marked unreported; they stay hidden until lifted.
void Input::SetMultiTouchEnabled(bool enabled) { S().multiTouch = enabled; }

engine::Vector2 Input::mousePosition() { return S().mousePosition; }

bool Input::GetMouseButton(int button) {
    ARCON_FAIL_COND_V(!ValidButton(button), false, "Mouse button out of range.");
    return S().held[static_cast<size_t>(button)];
}

bool Input::GetMouseButtonDown(int button) {
    ARCON_FAIL_COND_V(!ValidButton(button), false, "Mouse button out of range.");
    return S().down[static_cast<size_t>(button)];
}

bool Input::GetMouseButtonUp(int button) {
    ARCON_FAIL_COND_V(!ValidButton(button), false, "Mouse button out of range.");
    return S().up[static_cast<size_t>(button)];
}

engine::Vector2 Input::mouseScrollDelta() { return {0, S().wheel * kScrollNotchesPerAxisUnit}; }

float Input::GetAxis(std::string_view axisName) {
    if (axisName == "Mouse ScrollWheel") return S().wheel;
    ARCON_FAIL_COND_V(true, 0.0f, "Unknown input axis.");
}

bool Input::GetKey(KeyCode key) { return S().keysHeld.contains(key); }
bool Input::GetKeyDown(KeyCode key) { return S().keysDown.contains(key); }
bool Input::GetKeyUp(KeyCode key) { return S().keysUp.contains(key); }
const std::string& Input::inputString() { return S().text; }

void Input::QueueTouchDown(int fingerId, engine::Vector2 position) {
    ARCON_FAIL_COND(fingerId == kMouseFingerId, "The finger id -1 stands for the mouse.");
    Push(Event::Kind::TouchDown, fingerId, position);
}

void Input::QueueTouchMove(int fingerId, engine::Vector2 position) {
    Push(Event::Kind::TouchMove, fingerId, position);
}

void Input::QueueTouchUp(int fingerId) { Push(Event::Kind::TouchUp, fingerId); }
void Input::QueueTouchCancel(int fingerId) { Push(Event::Kind::TouchCancel, fingerId); }
void Input::QueueMouseMove(engine::Vector2 position) { Push(Event::Kind::MouseMove, 0, position); }

void Input::QueueMouseDown(int button) {
    ARCON_FAIL_COND(!ValidButton(button), "Mouse button out of range.");
    Push(Event::Kind::MouseDown, button);
}

void Input::QueueMouseUp(int button) {
    ARCON_FAIL_COND(!ValidButton(button), "Mouse button out of range.");
    Push(Event::Kind::MouseUp, button);
}

void Input::QueueScrollWheel(float axisValue) {
    // A single NaN would spoil the wheel sum of the whole frame.
    ARCON_FAIL_COND(!std::isfinite(axisValue), "Wheel value is not a finite number.");
    Push(Event::Kind::Wheel, 0, {}, axisValue);
}

void Input::QueueKeyDown(KeyCode key) { Push(Event::Kind::KeyDown, static_cast<int>(key)); }
void Input::QueueKeyUp(KeyCode key) { Push(Event::Kind::KeyUp, static_cast<int>(key)); }

void Input::QueueText(std::string_view utf8) {
    if (utf8.empty()) return;
    Push(Event::Kind::Text, 0, {}, 0, std::string(utf8));
}

int Input::queuedEventCount() { return static_cast<int>(S().queue.size()); }

void Input::BeginFrame() {
    State& s = S();
    // Must precede the reset below, which would turn ended touches back into Stationary ones.
    std::erase_if(s.touches, [](const TouchRecord& r) { return !IsLive(r.touch); });
    for (auto& r : s.touches) {
        r.touch.phase = TouchPhase::Stationary;
        r.touch.deltaPosition = {};
    }
    s.down.fill(false);
    s.up.fill(false);
    s.keysDown.clear();
    s.keysUp.clear();
    s.wheel = 0;
    s.text.clear();

    // These note which fingers, buttons and keys already went down or up in this call.
    std::set<int> fingerEdges;
    std::set<int> buttonEdges;
    std::set<KeyCode> keyEdges;
    // Stops at the first clash and keeps everything behind it, so order is preserved: for down,
    // up, mouse move, this frame applies the down, and the next applies the up and the move.
    size_t applied = 0;
    while (applied < s.queue.size() && Apply(s.queue[applied], fingerEdges, buttonEdges, keyEdges)) ++applied;
    s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(applied));
    // Comes last because it reads this frame's button edges and final mouse position.
    UpdateMouseTouch();
}

// Meant for a driver that does not call BeginFrame itself: a second call in the same frame would
// clear the edges the first one raised.
int Input::AttachTo(engine::Engine& engine) {
    return engine.AddFrameHook(engine::FramePhase::Input, [] { BeginFrame(); });
}

void Input::Reset() { S() = State{}; }

}  // namespace arcon::input
