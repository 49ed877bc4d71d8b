/*
 * Drives the input layer with scripted events and checks what game code would then read from it.
 * Events are queued on the headless driver's script and become visible through the static Input
 * calls only once a frame has run, so the tests alternate between scripting, running frames and
 * reading. The physics tests build on the same fixture and cast rays from screen points at
 * colliders placed on the driver's canvas.
 */
#include "platform/input/input.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/headless/headless_driver.h"
#include "platform/input/collider.h"
#include "platform/input/physics.h"
#include "support/log_capture.h"

namespace arcon::input {
namespace {

using engine::Vector2;

using LogCapture = test_support::LogCapture;

// Gives each test a fresh driver, its script and a log capture. The script is a reference into the
// driver, so the driver has to be declared first and outlive it.
class InputTest : public ::testing::Test {
protected:
    headless::HeadlessDriver driver;
    headless::ScriptedInput& script = driver.input();
    LogCapture log;
};

TEST_F(InputTest, TouchGoesThroughItsPhasesOneFrameAfterEachScriptedEvent) {
    script.TouchDown(3, {100, 200});
    EXPECT_EQ(Input::touchCount(), 0);  // nothing before the next frame
    driver.RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{100, 200}));

    driver.RunFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);

    // Two moves in one frame merge into a single Moved phase. The delta runs from the last
    // reported position to the final one: (130 - 100, 180 - 200) = (30, -20).
    script.TouchMove(3, {110, 190});
    script.TouchMove(3, {130, 180});
    driver.RunFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{30, -20}));

    script.TouchUp(3);
    driver.RunFrame();
    // A lifted finger is still reported for one frame, as Ended at its last position, and is gone
    // in the next.
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{130, 180}));
    driver.RunFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, DownAndUpScriptedTogetherAreSpreadOverTwoFrames) {
    // Events keep their order: whatever follows the clashing up waits with it.
    script.KeyPress(KeyCode::Escape);
    script.TouchDown(0, {5, 5});
    script.TouchUp(0);
    driver.RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    // The ups arrive one frame after the downs, so a press and release scripted together can still
    // be seen as two separate steps.
    driver.RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
}

TEST_F(InputTest, MultiTouchSwitch) {
    struct Case {
        bool enabled;
        // Touches reported while both fingers are down.
        int count;
    };
    for (Case c : {Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(c.enabled);
        Input::SetMultiTouchEnabled(c.enabled);
        script.TouchDown(0, {10, 10});
        driver.RunFrame();
        script.TouchDown(1, {50, 50});
        driver.RunFrame();
        ASSERT_EQ(Input::touchCount(), c.count);
        EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
        // The first finger lifts: with multi-touch off the second one, which went down while the first was
        // held, stays unreported rather than turning up in mid-gesture.
        script.TouchUp(0);
        // The first frame reports the lifted finger as Ended and the second drops it. That leaves
        // one touch with multi-touch on and none with it off.
        driver.RunFrames(2);
        EXPECT_EQ(Input::touchCount(), c.count - 1);
        script.TouchUp(1);
        driver.RunFrames(2);
        EXPECT_EQ(Input::touchCount(), 0);
    }
}

TEST_F(InputTest, MouseStandsInForTheFirstTouchWhileNoFingerIsDown) {
    script.PointerMove({40, 60});
    script.MouseDown();
    driver.RunFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, kMouseFingerId);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{40, 60}));

    script.PointerMove({45, 60});
    driver.RunFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{5, 0}));

    script.TouchDown(2, {300, 300});
    driver.RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 2);

    script.TouchUp(2);
    script.MouseUp();
    driver.RunFrames(2);
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST_F(InputTest, ScriptedPinchSpreadsTwoFingersOverTheFrames) {
    // The fingers start 100 apart, 50 to each side of the centre, and end 200 apart. The first
    // frame puts them down and four more spread them by 25 each, so each finger moves 12.5 a
    // frame.
    script.Pinch({500, 500}, 100, 200, 4, headless::PinchEnd::Hold);
    driver.RunFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{450, 500}));
    EXPECT_EQ(Input::GetTouch(1).position, (Vector2{550, 500}));
    driver.RunFrames(2);
    // Two of the four steps are done: the distance is 150, which puts the right finger at 500 + 75
    // = 575.
    EXPECT_EQ(Input::GetTouch(1).position, (Vector2{575, 500}));
    EXPECT_EQ(Input::GetTouch(1).deltaPosition, (Vector2{12.5f, 0}));
    driver.RunFrames(2);
    EXPECT_EQ(Vector2::Distance(Input::GetTouch(0).position, Input::GetTouch(1).position), 200);
    // The script has run out after five frames, and with Hold no finger is lifted.
    EXPECT_EQ(script.pendingFrames(), 0);
    driver.RunFrame();
    EXPECT_EQ(Input::touchCount(), 2);  // held
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
}

TEST_F(InputTest, WheelAxisHoldsOnlyInItsFrameAndUnknownAxesReadZero) {
    script.ScrollWheel(0.1f);
    script.ScrollWheel(0.1f);
    driver.RunFrame();
    // Both scrolls fall in one frame and add up. The same movement reads ten times larger through
    // mouseScrollDelta.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.2f);
    EXPECT_FLOAT_EQ(Input::mouseScrollDelta().y, 2.0f);
    driver.RunFrame();
    EXPECT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.0f);

    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
    // One line in total: the unknown axis logged it, and the wheel reads before it logged nothing.
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);  // out of range: a default, with a log line
    EXPECT_EQ(log.lines.size(), 2u);
}

class PhysicsTest : public InputTest {
protected:
    // Makes a child object of the given size around a centre. The position is absolute rather than
    // relative to the parent, which is why a nested box below can use screen coordinates directly.
    engine::SceneObject* Box(engine::SceneObject* parent, const char* name, Vector2 center, Vector2 size) {
        engine::SceneObject* o = parent->CreateChild(name);
        o->transform().sizeDelta = size;
        o->transform().SetPosition({center.x, center.y, 0});
        return o;
    }
};

TEST_F(PhysicsTest, RayHitsTheFrontMostColliderAndNothingOnEmptySpace) {
    // Spans 300 to 700 on both axes, so it lies under the child (400 to 500) and the front box
    // (600 to 700) and shows through only where they leave it uncovered.
    auto* back = Box(&driver.canvas(), "back", {500, 500}, {400, 400});
    back->AddComponent<Collider>();
    auto* child = Box(back, "child", {450, 450}, {100, 100});
    child->AddComponent<Collider>();
    auto* front = Box(&driver.canvas(), "front", {650, 650}, {100, 100});
    front->AddComponent<Collider>();
    // Being a later sibling within the child's area, this box would win at (450, 450) if inactive
    // objects were not skipped.
    auto* hidden = Box(&driver.canvas(), "hidden", {450, 450}, {50, 50});
    hidden->AddComponent<Collider>();
    hidden->SetActive(false);
    auto* area = driver.canvas().CreateChild("area");
    // The test gives this object no size, so a hit at (920, 120) has to come from the rectangle,
    // which spans 900 to 950 by 100 to 150.
    area->AddComponent<Collider>()->screenRect = engine::Rect{900, 100, 50, 50};

    auto hitAt = [](Vector2 p) -> std::string {
        auto hit = Physics::Raycast(Camera::ScreenPointToRay(p));
        return hit ? hit->gameObject()->name() : "none";
    };
    EXPECT_EQ(hitAt({450, 450}), "child");  // a child lies in front of its parent; inactive ones are skipped
    EXPECT_EQ(hitAt({340, 340}), "back");
    EXPECT_EQ(hitAt({690, 690}), "front");  // a later sibling lies in front of an earlier one
    EXPECT_EQ(hitAt({625, 625}), "front");
    EXPECT_EQ(hitAt({920, 120}), "area");   // an explicit screen rectangle
    EXPECT_EQ(hitAt({100, 1800}), "none");  // empty space
    // Same point as the child hit above, but the ray starts at z = -10 and heads further away from
    // the boxes at z = 0.
    EXPECT_FALSE(Physics::Raycast(Ray{{450, 450, -10}, {0, 0, -1}}));
}

}  // namespace
}  // namespace arcon::input
