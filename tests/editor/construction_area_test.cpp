/*
 * Plays touches, pinches and wheel turns frame by frame on a headless screen and checks how a
 * zoomable area selects, scales and pans its content. Input changes a target zoom at once, while
 * the content's scale follows it over later frames, so tests read the target straight away and run
 * more frames before judging the scale. Selection gates zooming in the construction area but not
 * in the plain scroll rect. Smaller tests cover re-pivoting, the drag threshold and a floor for
 * the scale.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editor/ar_element_movement.h"
#include "editor/construction_area_scaler.h"
#include "editor/drag_sensitivity.h"
#include "editor/pinchable_scroll_rect.h"
#include "elements/elements_test_support.h"
#include "platform/engine/engine.h"
#include "platform/input/collider.h"

namespace arcon::editor {
namespace {

using engine::Vector2;
using engine::Vector3;
using headless::PinchEnd;

// The centre of a 1080 x 1920 screen. The area reaches from x 140 to 940 and y 560 to 1360, so the
// two points for empty space and the other collider lie outside it.
constexpr Vector2 kCenter{540, 960};
// Inside the area but off its centre, so the re-pivoting has something to do.
constexpr Vector2 kPinchCenter{460, 1010};
constexpr Vector2 kEmptySpace{1000, 150};
constexpr Vector2 kOtherCollider{100, 1800};

// A construction area of 800 x 800 pixels in the middle of a 1080 x 1920 screen, with a collider, holding
// a 1000 x 1000 content object; another collider sits in a corner.
class ConstructionAreaTest : public elements::testing::ScreenTest {
protected:
    ConstructionAreaTest() {
        // Speeds turn into a step per frame through this length, so the numbers expected below
        // hold for 60 frames a second.
        driver.SetFrameSeconds(1.0 / 60);
        engine::SceneObject* view = driver.canvas().CreateChild("area");
        view->transform().sizeDelta = {800, 800};
        view->transform().SetPosition({kCenter.x, kCenter.y, 0});
        view->AddComponent<input::Collider>();
        area = view->AddComponent<ArElementMovement>();
        area->movementType = ui::MovementType::Unrestricted;
        content = view->CreateChild("content");
        content->transform().sizeDelta = {1000, 1000};
        area->content = content;
        // The marker is a child of the content, so it moves and scales along and shows where the
        // content point under the pinch centre goes.
        marker = content->CreateChild("marker");
        marker->transform().SetPosition({kPinchCenter.x, kPinchCenter.y, 0});

        engine::SceneObject* other = driver.canvas().CreateChild("other");
        other->transform().sizeDelta = {100, 100};
        other->transform().SetPosition({kOtherCollider.x, kOtherCollider.y, 0});
        other->AddComponent<input::Collider>();
        // One frame runs before the test begins, with the content already assigned.
        driver.RunFrame();
    }

    void Tap(Vector2 at) {
        script.Tap(at);
        // The press and the release need frames of their own before the selection can be read.
        driver.RunFrames(3);
    }
    void Wheel(float value) {
        // The pointer is off the area when the wheel turns, so it is the selection and not
        // hovering that lets the wheel zoom.
        script.PointerMove(kEmptySpace);
        script.ScrollWheel(value);
        driver.RunFrame();
    }
    float Scale() const { return content->transform().localScale.x; }
    Vector2 ContentCorner() const { return content->transform().GetWorldCorners()[0].XY(); }

    ArElementMovement* area = nullptr;
    engine::SceneObject* content = nullptr;
    engine::SceneObject* marker = nullptr;
};

TEST_F(ConstructionAreaTest, TouchesSelectOnTheAreaDeselectOnAnotherColliderAndKeepOnEmptySpace) {
    EXPECT_FALSE(area->selected);
    Tap(kCenter);
    EXPECT_TRUE(area->selected);
    // Empty space is tapped once while selected and once while not, to show that it leaves either
    // state as it was.
    Tap(kEmptySpace);
    EXPECT_TRUE(area->selected);
    Tap(kOtherCollider);
    EXPECT_FALSE(area->selected);
    Tap(kEmptySpace);
    EXPECT_FALSE(area->selected);
}

TEST_F(ConstructionAreaTest, WheelOrPinchWhileUnselectedChangesNothing) {
    Wheel(0.5f);
    // Both fingers are inside the area, at x 410 and 510 first, yet a pinch on an unselected area
    // neither zooms nor blocks panning.
    script.Pinch(kPinchCenter, 100, 200, 5);
    driver.RunFrames(10);
    EXPECT_EQ(area->_currentZoom, 1.0f);
    EXPECT_EQ(Scale(), 1.0f);
    EXPECT_FALSE(area->blockPan);
}

struct WheelCase {
    float value;
    int frames;
    float zoom;
};

class WheelZoomTest : public ConstructionAreaTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelZoomTest, ScalesTheTargetByTheWheelWithinTheBounds) {
    Tap(kCenter);
    for (int i = 0; i < GetParam().frames; ++i) Wheel(GetParam().value);
    EXPECT_FLOAT_EQ(area->_currentZoom, GetParam().zoom);
}

// From a zoom of 1 a single turn of 0.1 gives 1.1 and one of -0.5 gives 0.5. Thirty large turns
// run into the bounds, 10 and 0.1.
INSTANTIATE_TEST_SUITE_P(Steps, WheelZoomTest,
                         ::testing::Values(WheelCase{0.1f, 1, 1.1f}, WheelCase{-0.5f, 1, 0.5f},
                                           WheelCase{0.9f, 30, 10.0f}, WheelCase{-0.9f, 30, 0.1f}));

TEST_F(ConstructionAreaTest, WheelZoomsAboutThePointer) {
    Tap(kCenter);
    const Vector2 corner = ContentCorner();
    // The pointer sits on a corner because that shows the centre of zooming best: doubling about
    // the middle of the 1000 pixel content would move this corner 500 pixels on each axis.
    script.PointerMove(corner);
    script.ScrollWheel(1.0f);
    driver.RunFrames(120);
    EXPECT_FLOAT_EQ(area->_currentZoom, 2.0f);
    EXPECT_NEAR(Scale(), 2.0f, 0.001f);
    EXPECT_NEAR(ContentCorner().x, corner.x, 0.5f);
    EXPECT_NEAR(ContentCorner().y, corner.y, 0.5f);
}

class PinchZoomTest : public ConstructionAreaTest, public ::testing::WithParamInterface<float> {};

// However slowly the content's scale follows, the target follows the ratio of the fingers' distances on
// screen, and the content point between the fingers stays under them.
TEST_P(PinchZoomTest, TargetFollowsTheFingersAndTheCentreStays) {
    area->_zoomLerpSpeed = GetParam();
    Tap(kCenter);
    // The distance grows from 100 to 200 in 10 steps, a ratio of 2. Hold leaves both fingers down,
    // so the pinch is still on when the loop ends.
    script.Pinch(kPinchCenter, 100, 200, 10, PinchEnd::Hold);
    for (int frame = 0; frame < 60; ++frame) {
        driver.RunFrame();
        Vector2 point = marker->transform().position().XY();
        // Checked in each frame, because position and scale must change together; correcting the
        // position only at the end would let the point drift on the way.
        ASSERT_NEAR(point.x, kPinchCenter.x, 0.5f) << "frame " << frame;
        ASSERT_NEAR(point.y, kPinchCenter.y, 0.5f) << "frame " << frame;
        if (frame >= 10) {
            ASSERT_NEAR(area->_currentZoom, 2.0f, 1e-4f) << "frame " << frame;
        }
    }
    EXPECT_TRUE(area->_isPinching);
    EXPECT_TRUE(area->blockPan);
}

// At 60 frames a second a speed of 0.5 is a 120th of the gap per frame, and 100 is 1.67 times the
// gap, more than a whole step.
INSTANTIATE_TEST_SUITE_P(AnimationSpeeds, PinchZoomTest, ::testing::Values(10.0f, 2.0f, 0.5f, 100.0f));

TEST_F(ConstructionAreaTest, AnimationStepsASixthAtSixtyFramesAndStopsNearTheTarget) {
    area->selected = true;
    area->_currentZoom = 2;
    driver.RunFrame();
    // A speed of 10 over a 60th of a second closes a sixth of the gap, here from 1 to 2.
    EXPECT_NEAR(Scale(), 1 + 1.0f / 6, 1e-5f);

    driver.RunFrames(200);
    const float settled = Scale();
    EXPECT_LE(std::fabs(settled - 2), 0.001f);
    // The scale stops short of the target rather than landing on it. With 5/6 of the gap left
    // after each frame, the gap first falls below 0.001 after 38 frames.
    EXPECT_NE(settled, 2.0f);
    driver.RunFrames(5);
    EXPECT_EQ(Scale(), settled);
}

TEST_F(ConstructionAreaTest, AnimationPausesWhileUnselected) {
    area->selected = true;
    area->_currentZoom = 3;
    driver.RunFrames(3);
    // Three steps of a sixth towards 3 give about 1.84, so there is plenty of movement left to be
    // paused.
    const float halfway = Scale();
    area->selected = false;
    driver.RunFrames(10);
    EXPECT_EQ(Scale(), halfway);
}

TEST_F(ConstructionAreaTest, NoPanUntilEveryFingerIsLifted) {
    Tap(kCenter);
    // The distance stays at 200, so this pinch holds the fingers down without changing the zoom.
    script.Pinch(kPinchCenter, 200, 200, 2, PinchEnd::Hold);
    driver.RunFrames(4);
    const Vector2 held = ContentCorner();

    // The lifted finger still counts in the frame it ends.
    script.TouchUp(1);
    driver.RunFrames(2);
    EXPECT_FALSE(area->_isPinching);
    EXPECT_TRUE(area->blockPan);
    // A pinch places finger 0 half the distance to the left of its centre, here at x 360. Moving
    // on from there avoids a jump.
    const Vector2 finger0 = kPinchCenter - Vector2{100, 0};
    for (int i = 1; i <= 6; ++i) {
        script.TouchMove(0, finger0 + Vector2{30.0f * i, 0});
        driver.RunFrame();
    }
    // The remaining finger has moved 180 pixels, but a pan that began here would make the content
    // leap right after a pinch.
    EXPECT_EQ(ContentCorner(), held);
    script.TouchUp(0);
    driver.RunFrames(2);
    EXPECT_FALSE(area->blockPan);

    script.Drag(0, kCenter, kCenter + Vector2{150, 0}, 5);
    driver.RunFrames(8);
    // The drag covers 150 pixels; the check leaves room for the part of it used up before panning
    // begins.
    EXPECT_GT(ContentCorner().x, held.x + 100);
}

TEST_F(ConstructionAreaTest, PinchWithFingersOnOneSpotKeepsTheZoom) {
    Tap(kCenter);
    // The starting distance is 0, so a ratio taken from it would divide by zero and spoil the
    // scale for good.
    script.Pinch(kPinchCenter, 0, 100, 3);
    driver.RunFrames(6);
    EXPECT_EQ(area->_currentZoom, 1.0f);
    EXPECT_TRUE(std::isfinite(Scale()));
}

TEST_F(ConstructionAreaTest, SetPivotKeepsTheRectangleOnScreen) {
    content->transform().localScale = {1.5f, 1.5f, 1.5f};
    const auto before = content->transform().GetWorldCorners();
    // The position belongs to the pivot, so moving the pivot alone would shift the picture. On
    // this content at scale 1.5, 0.3 of the width is 450 pixels on screen, which the position has
    // to make up for.
    ArElementMovement::SetPivot(&content->transform(), {0.2f, 0.9f});
    EXPECT_EQ(content->transform().pivot, (Vector2{0.2f, 0.9f}));
    const auto after = content->transform().GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(after[i].x, before[i].x, 1e-3f);
        EXPECT_NEAR(after[i].y, before[i].y, 1e-3f);
    }
    // A null transform has to be accepted without a crash.
    ArElementMovement::SetPivot(nullptr, {0, 0});
}

TEST_F(ConstructionAreaTest, DistanceIsMeasuredInContentUnits) {
    content->transform().localScale = {2, 2, 2};
    // The points are 300 and 400 apart, 500 on screen, which at scale 2 is 250 in the content.
    EXPECT_FLOAT_EQ(area->Distance({100, 100}, {400, 500}), 250.0f);
}

TEST(PinchableScrollRectTest, ZoomsWithoutASelection) {
    elements::testing::LogCapture log;
    headless::HeadlessDriver driver;
    engine::SceneObject* view = driver.canvas().CreateChild("view");
    view->transform().sizeDelta = {800, 800};
    auto* rect = view->AddComponent<PinchableScrollRect>();
    rect->content = view->CreateChild("content");
    driver.RunFrame();
    driver.input().ScrollWheel(0.1f);
    driver.RunFrame();
    EXPECT_FLOAT_EQ(rect->_currentZoom, 1.1f);
    driver.input().Pinch({540, 960}, 100, 300, 4, PinchEnd::Hold);
    driver.RunFrames(6);
    // The pinch multiplies the zoom it starts from: 1.1 by 300/100 is 3.3.
    EXPECT_NEAR(rect->_currentZoom, 3.3f, 1e-4f);
}

struct ThresholdCase {
    int screenWidth;
    int threshold;
};

class DragThresholdTest : public elements::testing::ScreenTest,
                          public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(DragThresholdTest, IsAShareOfTheScreenWidthRoundedUp) {
    driver.engine().SetScreenSize(GetParam().screenWidth, 1920);
    driver.canvas().CreateChild("sensitivity")->AddComponent<DragSensitivity>();
    driver.RunFrame();
    EXPECT_EQ(eventSystem->dragThreshold, GetParam().threshold);
}

// A share of 0.015 fits both cases: 16.2 goes up to 17 and 10.8 to 11, where cutting off would
// give 16 and 10.
INSTANTIATE_TEST_SUITE_P(Screens, DragThresholdTest,
                         ::testing::Values(ThresholdCase{1080, 17}, ThresholdCase{720, 11}));

TEST(ScaleFloorTest, RaisesAnyAxisBelowTheFloor) {
    headless::HeadlessDriver driver;
    engine::SceneObject* small = driver.canvas().CreateChild("small");
    small->AddComponent<ConstructionAreaScaler>();
    small->transform().localScale = {0.5f, 2, 3};
    engine::SceneObject* large = driver.canvas().CreateChild("large");
    large->AddComponent<ConstructionAreaScaler>();
    large->transform().localScale = {0.6f, 0.52f, 3};
    driver.RunFrame();
    // One axis below 0.52 replaces the whole scale, so y drops from 2 to 0.52 and z from 3 to 1.
    // An axis of exactly 0.52 is not below the floor, so the large one keeps its values.
    EXPECT_EQ(small->transform().localScale, (Vector3{0.52f, 0.52f, 1}));
    EXPECT_EQ(large->transform().localScale, (Vector3{0.6f, 0.52f, 3}));
}

}  // namespace
}  // namespace arcon::editor
