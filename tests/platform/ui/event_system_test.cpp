/*
 * Drives the event system with scripted pointer, touch and key input on a headless screen and
 * compares what the handlers report. Tests build a small object tree with Box, queue input on
 * script where they need it, and run enough frames for it to play out before they check. Recorder
 * components append text lines to the fixture's shared events list, so one comparison covers
 * receiver, order and payload. The button and text field tests watch callbacks and state of those
 * controls instead.
 */
#include "platform/ui/event_system.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/ui_test_support.h"

namespace arcon::ui {
namespace {

using engine::Vector2;
using testing::Box;

// The casts cut fractions off toward zero, so 16.5 would read as 16. Tests that compare whole
// lines therefore use points with whole coordinates.
std::string Point(Vector2 v) {
    return "(" + std::to_string(static_cast<int>(v.x)) + "," + std::to_string(static_cast<int>(v.y)) + ")";
}

// Writes every pointer event it gets, with its name, into a shared list.
class PointerRecorder : public engine::Component,
                        public IPointerDownHandler,
                        public IPointerUpHandler,
                        public IPointerClickHandler,
                        public IBeginDragHandler,
                        public IDragHandler,
                        public IEndDragHandler {
public:
    // Keeps the pointer and not a copy, so several recorders can write into one list and the order
    // between them is kept.
    PointerRecorder(std::vector<std::string>* events, std::string name)
        : events_(events), name_(std::move(name)) {}

    void OnPointerDown(const PointerEventData& e) override { Record("down", e); }
    void OnPointerUp(const PointerEventData& e) override { Record("up", e); }
    void OnPointerClick(const PointerEventData& e) override { Record("click", e); }
    void OnBeginDrag(const PointerEventData& e) override { Record("begin", e); }
    void OnDrag(const PointerEventData& e) override { Record("drag", e); }
    void OnEndDrag(const PointerEventData& e) override { Record("end", e); }

private:
    void Record(const char* what, const PointerEventData& e) {
        // A line reads like "begin panel (515,490) d(15,-10) #1". The threshold test matches on
        // the leading word, so the event kind has to stay first.
        events_->push_back(std::string(what) + " " + name_ + " " + Point(e.position) + " d" + Point(e.delta) +
                           " #" + std::to_string(e.touchIndex));
    }
    std::vector<std::string>* events_;
    std::string name_;
};

// Takes pointer-down only.
class DownOnly : public engine::Component, public IPointerDownHandler {
public:
    explicit DownOnly(std::vector<std::string>* events) : events_(events) {}
    void OnPointerDown(const PointerEventData&) override {
        // Names the object and not the component, so two of these on one object write the same
        // line twice.
        events_->push_back("down " + gameObject().name());
    }

private:
    std::vector<std::string>* events_;
};

// Takes wheel input only. std::to_string prints six decimals, so a vertical scroll of 1 appears as
// "1.000000" in the expected line.
class ScrollRecorder : public engine::Component, public IScrollHandler {
public:
    explicit ScrollRecorder(std::vector<std::string>* events) : events_(events) {}
    void OnScroll(const PointerEventData& e) override {
        events_->push_back("scroll " + gameObject().name() + " " + Point(e.position) + " " +
                           std::to_string(e.scrollDelta.y));
    }

private:
    std::vector<std::string>* events_;
};

class EventSystemTest : public testing::ScreenTest {};

TEST_F(EventSystemTest, WheelScrollsTheHandlerUnderThePointer) {
    auto* list = Box(&driver.canvas(), "list", {300, 300}, {200, 200});
    list->AddComponent<ScrollRecorder>(&events);
    // The row's Image is what the pointer hits, but the row handles no scroll. The event has to
    // climb to the list, which has no Image of its own.
    Box(list, "row", {300, 300}, {200, 50})->AddComponent<Image>();
    script.PointerMove({300, 300});
    script.ScrollWheel(0.1f);
    driver.RunFrames(2);
    script.PointerMove({900, 900});  // nothing there
    script.ScrollWheel(-0.1f);
    driver.RunFrames(2);
    // A wheel value of 0.1 arrives as a scrollDelta of 1. The second scroll happens where no box
    // lies and must add no line.
    EXPECT_EQ(events, (std::vector<std::string>{"scroll list (300,300) 1.000000"}));
}

TEST_F(EventSystemTest, FrontMostObjectWinsAndHandlerIsFoundOnAParent) {
    auto* back = Box(&driver.canvas(), "back", {300, 300}, {200, 200});
    back->AddComponent<Image>();
    back->AddComponent<DownOnly>(&events);
    // The front object has no handler of its own: its parent takes the press, not the object behind it.
    auto* parent = Box(&driver.canvas(), "parent", {350, 350}, {50, 50});
    parent->AddComponent<DownOnly>(&events);
    parent->AddComponent<DownOnly>(&events);  // every handling component of the object gets the event
    // Covers 250 to 450 on both axes, while its parent covers only 325 to 375. At (400,400) the
    // parent is reached through this child, not through its own rectangle.
    auto* front = Box(parent, "front", {350, 350}, {200, 200});
    front->AddComponent<Image>();
    // Created last and covering 100 to 500, this object would take both taps if raycastTarget were
    // ignored.
    auto* ghost = Box(&driver.canvas(), "ghost", {300, 300}, {400, 400});
    ghost->AddComponent<Image>()->raycastTarget = false;
    ghost->AddComponent<DownOnly>(&events);

    EXPECT_EQ(eventSystem->Raycast({400, 400}), front);
    script.Tap({400, 400});
    // Outside front, which starts at 250, but inside back, which starts at 200.
    script.Tap({220, 220}, 1);
    driver.RunFrames(3);
    EXPECT_EQ(events, (std::vector<std::string>{"down parent", "down parent", "down back"}));
}

// The part of a child that a mask cuts off is not pressed: the press reaches what lies beneath it, and
// the mask holds for grandchildren too. Inside the mask the child still wins.
TEST_F(EventSystemTest, AMaskedChildIsPressedOnlyInsideItsMask) {
    auto* below = Box(&driver.canvas(), "below", {500, 500}, {800, 800});
    below->AddComponent<Image>();
    auto* area = Box(&driver.canvas(), "area", {300, 300}, {200, 200});
    area->AddComponent<Image>();
    area->AddComponent<RectMask>();
    // Spans x 250 to 550, while the area with the mask ends at x 400.
    auto* element = Box(area, "element", {400, 300}, {300, 100});
    element->AddComponent<Image>();
    // Spans x 500 to 540, wholly outside the mask, which sits on its grandparent and not on its
    // direct parent.
    auto* handle = Box(element, "handle", {520, 300}, {40, 40});
    handle->AddComponent<Image>();

    EXPECT_EQ(eventSystem->Raycast({350, 300}), element);
    EXPECT_EQ(eventSystem->Raycast({450, 300}), below);  // the element reaches here, beyond the mask
    EXPECT_EQ(eventSystem->Raycast({520, 300}), below);
    // The element spans y 250 to 350, so at y 220 the area itself is hit.
    EXPECT_EQ(eventSystem->Raycast({250, 220}), area);
}

TEST_F(EventSystemTest, DragBeginsOnlyOnceThePointerHasMovedTheThreshold) {
    struct Case {
        int threshold;
        float move;
        bool drags;
    };
    // Reaching the threshold is enough: a move of 10 against 10 drags, 9 does not. The pair 16.5
    // and 17 shows that the distance is not rounded up before it is compared.
    for (Case c : {Case{10, 9, false}, Case{10, 10, true}, Case{17, 16.5f, false}, Case{17, 17, true}}) {
        SCOPED_TRACE(std::to_string(c.threshold) + " " + std::to_string(c.move));
        // The list lives as long as the fixture, so a "begin" line left from an earlier case would
        // satisfy the search below.
        events.clear();
        eventSystem->dragThreshold = c.threshold;
        auto* item = Box(&driver.canvas(), "item", {500, 500}, {300, 300});
        item->AddComponent<Image>();
        item->AddComponent<PointerRecorder>(&events, "item");
        // Sideways in small steps, so that only the distance from the press counts.
        script.Drag(0, {500, 500}, {500 + c.move, 500}, 4);
        driver.RunFrames(7);
        bool began = std::find_if(events.begin(), events.end(), [](const std::string& e) {
                         return e.starts_with("begin");
                     }) != events.end();
        EXPECT_EQ(began, c.drags);
        // Without a drag the release is a click; a drag on the pressed object itself ends without one.
        EXPECT_EQ(events.back().starts_with("click"), !c.drags);
        // The next case puts its own item on the same spot, so this one has to be gone before that
        // press.
        driver.engine().Destroy(item);
        driver.RunFrame();
    }
}

TEST_F(EventSystemTest, BeginDragAndEndCarryPositionDeltaAndTouchIndex) {
    auto* panel = Box(&driver.canvas(), "panel", {500, 500}, {400, 400});
    // With no Image the panel is not hit directly. It gets the drag because the search for a drag
    // handler climbs from the pressed handle.
    panel->AddComponent<PointerRecorder>(&events, "panel");
    auto* handle = Box(panel, "handle", {500, 500}, {40, 40});
    handle->AddComponent<Image>();
    // Takes the press on the handle, so the panel's OnPointerDown must not run and no "down panel"
    // line may appear.
    handle->AddComponent<DownOnly>(&events);

    script.TouchDown(7, {600, 600});  // first finger, elsewhere on the panel: no pointer target there
    // Two equal steps of (15,-10) give the stops (515,490) and (530,480). The first stop is
    // already about 18 away from the press, and the drag is expected to begin there.
    script.Drag(4, {500, 500}, {530, 480}, 2);
    driver.RunFrames(4);
    // The begin and the first drag share one position and delta. The release does not move the
    // finger, so the end carries a zero delta. The panel did not take the press, so it gets no up
    // or click.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "down handle",
                          // Pressed on the handle, dragged by the panel; the second touch has index 1.
                          "begin panel (515,490) d(15,-10) #1",
                          "drag panel (515,490) d(15,-10) #1",
                          "drag panel (530,480) d(15,-10) #1",
                          "end panel (530,480) d(0,0) #1",
                      }));
}

TEST_F(EventSystemTest, ButtonClicksOnlyWhenReleasedOverItAndInteractable) {
    auto* object = Box(&driver.canvas(), "button", {200, 200}, {100, 50});
    auto* button = object->AddComponent<Button>();
    int clicks = 0;
    button->onClick.Add([&clicks] { ++clicks; });

    script.Tap({200, 200});
    driver.RunFrames(2);
    EXPECT_EQ(clicks, 1);

    // Pressed on it and released outside: no click (the button handles no drag, so nothing drags).
    script.Drag(0, {200, 200}, {200, 400}, 2);
    driver.RunFrames(4);
    EXPECT_EQ(clicks, 1);

    button->interactable = false;
    script.Tap({200, 200});
    driver.RunFrames(2);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(headless::ScriptedInput::Click(*button));
    button->interactable = true;
    // Click returns whether the button took it. No frame runs before the count is checked, so the
    // callback has to run inside this call.
    EXPECT_TRUE(headless::ScriptedInput::Click(*button));
    EXPECT_EQ(clicks, 2);
}

TEST_F(EventSystemTest, TypingGoesToTheFocusedFieldAndAPressElsewhereEndsTheEdit) {
    auto* field = Box(&driver.canvas(), "field", {300, 300}, {300, 60})->AddComponent<InputField>();
    Box(&driver.canvas(), "elsewhere", {300, 800}, {300, 60})->AddComponent<Image>();
    std::vector<std::string> ends;
    field->onEndEdit.Add([&ends](const std::string& text) { ends.push_back(text); });

    script.TypeText("ignored");  // nothing is focused yet
    driver.RunFrame();
    script.Tap({300, 300});
    driver.RunFrames(2);
    ASSERT_TRUE(field->isFocused());
    // The edit goes "Дом", then "До" after Backspace, then "Доик1". The arrow puts the caret
    // before "1", and the next Backspace removes "к", leaving "Дои1". Cyrillic letters take two
    // bytes in UTF-8, so Backspace has to remove whole characters, not bytes.
    script.TypeText("Дом");
    driver.RunFrame();
    script.KeyPress(input::KeyCode::Backspace);
    driver.RunFrames(2);
    script.TypeText("ик1");
    driver.RunFrame();
    script.KeyPress(input::KeyCode::LeftArrow);
    driver.RunFrames(2);
    script.KeyPress(input::KeyCode::Backspace);
    driver.RunFrames(2);
    EXPECT_EQ(field->text(), "Дои1");
    EXPECT_TRUE(ends.empty());

    script.Tap({300, 800});
    driver.RunFrames(2);
    EXPECT_FALSE(field->isFocused());
    // Losing the focus reports the final text exactly once.
    EXPECT_EQ(ends, (std::vector<std::string>{"Дои1"}));
}

}  // namespace
}  // namespace arcon::ui
