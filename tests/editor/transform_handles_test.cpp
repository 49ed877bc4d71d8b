/*
 * Runs an editor screen headless and checks what scripted touches and slider changes do to the
 * transforms of canvas elements. A drag either moves an element and stores it in the static
 * DragHandler::lastSelectedItem, or, after StartRotation, turns it through RotateHandler and
 * leaves that selection alone. The sliders know no element themselves: their callbacks go to a
 * ChangeScale component, which works on the current selection. Queued input takes effect when the
 * driver runs frames, so checks on a gesture come after RunFrame or RunFrames.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/change_scale.h"
#include "editor/destroy_function.h"
#include "editor/drag_handler.h"
#include "editor/rotate_handler.h"
#include "elements/elements_test_support.h"
#include "platform/engine/engine.h"
#include "platform/ui/slider.h"

namespace arcon::editor {
namespace {

using engine::Vector2;
using engine::Vector3;

class TransformHandlesTest : public elements::testing::ScreenTest {
protected:
    TransformHandlesTest() {
        // Replaces the quarter-second frames that the base constructor has already set.
        driver.SetFrameSeconds(1.0 / 60);
        // The order counts: b is created right after a, so it is the next sibling and drawn above
        // it. Their 200-wide images do not overlap at the start.
        a = Handles("elementA", {300, 300});
        b = Handles("elementB", {700, 300});
        scaleSlider = Slider("scaleSlider", 0, 3);
        // Slider() has already added the ChangeScale that is looked up here. The value passed to
        // the callback is dropped.
        scaleSlider->onValueChanged.Add(
            [c = scaleSlider->gameObject().GetComponent<ChangeScale>()](float) { c->ChangeScaleOnSlide(); });
        rotationSlider = Slider("rotationSlider", 0, 360);
        rotationSlider->onValueChanged.Add(
            [c = rotationSlider->gameObject().GetComponent<ChangeScale>()](float) { c->ChangeRotation(); });
    }

    DragHandler* Handles(const char* name, Vector2 center) {
        engine::SceneObject* o = Element(name, center);
        o->AddComponent<RotateHandler>();
        return o->AddComponent<DragHandler>();
    }
    // Both sliders sit on the same spot far from the elements; that does no harm, as the tests
    // call SetValue and never touch them.
    ui::Slider* Slider(const char* name, float min, float max) {
        engine::SceneObject* o = driver.canvas().CreateChild(name);
        o->transform().SetPosition({540, 1700, 0});
        auto* slider = o->AddComponent<ui::Slider>();
        slider->minValue = min;
        slider->maxValue = max;
        o->AddComponent<ChangeScale>();
        return slider;
    }
    // One finger along the path, a frame per point, lifted in the frame after the last.
    void Touch(const std::vector<Vector2>& path) {
        // The path needs at least one point, since front() of an empty vector is undefined.
        script.TouchDown(0, path.front());
        driver.RunFrame();
        for (size_t i = 1; i < path.size(); ++i) {
            script.TouchMove(0, path[i]);
            driver.RunFrame();
        }
        script.TouchUp(0);
        driver.RunFrames(2);
    }
    Vector3 Position(const DragHandler* h) const { return h->transform().position(); }
    float ZRotation(const DragHandler* h) const { return h->transform().localEulerAngles().z; }

    DragHandler* a = nullptr;
    DragHandler* b = nullptr;
    ui::Slider* scaleSlider = nullptr;
    ui::Slider* rotationSlider = nullptr;
};

TEST_F(TransformHandlesTest, SlidersActOnTheLastDraggedElementOnly) {
    driver.RunFrame();
    EXPECT_FALSE(scaleSlider->interactable);
    EXPECT_FALSE(rotationSlider->interactable);
    // With nothing selected, a new value must reach no element.
    scaleSlider->SetValue(2);
    EXPECT_EQ(a->transform().localScale, Vector3::One());

    script.Drag(0, {300, 300}, {320, 360}, 4);
    driver.RunFrames(8);
    EXPECT_EQ(DragHandler::lastSelectedItem, a);
    EXPECT_TRUE(scaleSlider->interactable);
    EXPECT_TRUE(rotationSlider->interactable);

    scaleSlider->SetValue(0.5f);
    rotationSlider->SetValue(90);
    EXPECT_EQ(a->transform().localScale, (Vector3{0.5f, 0.5f, 0.5f}));
    EXPECT_NEAR(ZRotation(a), 90, 1e-3);

    // Selecting another element leaves the sliders where they are; the next change goes to it.
    script.Drag(0, {700, 300}, {700, 400}, 4);
    driver.RunFrames(8);
    EXPECT_EQ(DragHandler::lastSelectedItem, b);
    EXPECT_EQ(scaleSlider->value(), 0.5f);
    // The slider still holds 0.5 from a, yet b keeps its own scale: selecting does not apply the
    // value.
    EXPECT_EQ(b->transform().localScale, Vector3::One());
    scaleSlider->SetValue(1.5f);
    EXPECT_EQ(b->transform().localScale, (Vector3{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(a->transform().localScale, (Vector3{0.5f, 0.5f, 0.5f}));

    // Deleting the selected element leaves no selection; the sliders turn off and changes do nothing.
    b->gameObject().AddComponent<DestroyFunction>()->DestroyObject();
    driver.RunFrame();
    EXPECT_EQ(DragHandler::lastSelectedItem, nullptr);
    driver.RunFrame();
    EXPECT_FALSE(scaleSlider->interactable);
    EXPECT_FALSE(rotationSlider->interactable);
    // The sliders held 1.5 and 90, so both calls are real changes made with no selection.
    scaleSlider->SetValue(3);
    rotationSlider->SetValue(10);
    EXPECT_EQ(a->transform().localScale, (Vector3{0.5f, 0.5f, 0.5f}));
}

TEST_F(TransformHandlesTest, MoveDragPutsThePivotUnderThePointerAndDrawsTheElementLast) {
    // Without this starting order the raycast at the end would prove nothing about redrawing.
    ASSERT_EQ(a->gameObject().GetSiblingIndex() + 1, b->gameObject().GetSiblingIndex());
    // Grabbed away from its centre: the first movement past the threshold puts the centre there.
    script.TouchDown(0, {360, 250});
    driver.RunFrame();
    script.TouchMove(0, {380, 270});
    driver.RunFrame();
    // The grab offset is not kept: holding on to (60, -50) would have put the centre at (320,
    // 320).
    EXPECT_EQ(Position(a), (Vector3{380, 270, 0}));
    EXPECT_EQ(a->gameObject().GetSiblingIndex(), a->gameObject().parent()->childCount() - 1);
    // Here a spans 210 to 410 in height and b 200 to 400, so the point (700, 300) tested below
    // lies in both.
    script.TouchMove(0, {700, 310});
    driver.RunFrame();
    script.TouchUp(0);
    driver.RunFrames(2);
    EXPECT_EQ(Position(a), (Vector3{700, 310, 0}));
    // Now drawn above B, which it covers: a press there goes to A.
    EXPECT_EQ(eventSystem->Raycast({700, 300}), &a->gameObject());
}

TEST_F(TransformHandlesTest, RotationDragSetsTheSweptAngleNotTheSum) {
    DragHandler* e = Handles("rotated", {100, 100});
    auto* rotate = e->gameObject().GetComponent<RotateHandler>();
    driver.RunFrame();

    // Must come before the touch: it sets the flag that turns the next drag into a rotation.
    e->StartRotation();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"StartingRotation"}));
    EXPECT_TRUE(e->ItemBeingRotated);
    // The drag begins past the threshold at (200, 100): angle 0 around the element.
    Touch({{188, 100}, {200, 100}, {171, 171}, {100, 200}});
    // The path passes 45 and then 90 degrees around (100, 100). The result is 90 - 0; adding up
    // the sweep of each move would give 45 + 90 = 135.
    EXPECT_NEAR(ZRotation(e), 90, 1e-3);
    EXPECT_NEAR(rotate->rotationEuler.z, 90, 1e-3);
    EXPECT_EQ(rotate->startingAngle, 0.0f);
    EXPECT_FALSE(e->ItemBeingRotated);
    EXPECT_EQ(Position(e), (Vector3{100, 100, 0}));
    // Turning an element does not select it.
    EXPECT_EQ(DragHandler::lastSelectedItem, nullptr);
    EXPECT_EQ(log.lines.back(), "(0.0, 0.0, 90.0)");

    e->StartRotation();
    Touch({{100, 188}, {100, 200}, {29, 171}, {0, 100}});
    // This sweep runs from 90 to 180 degrees, so the rotation is set to 180 - 90 = 90. Added to
    // the rotation from the first drag it would be 180.
    EXPECT_NEAR(ZRotation(e), 90, 1e-3);
    EXPECT_NEAR(rotate->startingAngle, 90, 1e-3);

    // Rotation mode ended with the drag: the next drag moves the element and selects it.
    script.Drag(0, {100, 100}, {150, 120}, 3);
    driver.RunFrames(6);
    EXPECT_EQ(Position(e), (Vector3{150, 120, 0}));
    EXPECT_EQ(DragHandler::lastSelectedItem, e);
    EXPECT_NEAR(ZRotation(e), 90, 1e-3);
}

TEST_F(TransformHandlesTest, RotationModeKeepsTheSelection) {
    script.Drag(0, {300, 300}, {300, 340}, 4);
    driver.RunFrames(8);
    ASSERT_EQ(DragHandler::lastSelectedItem, a);

    // From here b is in rotation mode while a stays selected, so the drag on b must change neither
    // the selection nor b's position.
    b->StartRotation();
    script.Drag(0, {700, 300}, {760, 360}, 4);
    driver.RunFrames(8);
    EXPECT_EQ(DragHandler::lastSelectedItem, a);
    EXPECT_EQ(Position(b), (Vector3{700, 300, 0}));
    EXPECT_FALSE(b->ItemBeingRotated);
}

TEST_F(TransformHandlesTest, RotationDragWithoutATouchLeavesTheElement) {
    driver.RunFrame();
    a->StartRotation();
    auto* rotate = a->gameObject().GetComponent<RotateHandler>();
    // The handlers are called directly with empty event data while no finger is down, so there is
    // no touch to take an angle from and the rotation must stay at zero.
    rotate->OnBeginDrag({});
    rotate->OnDrag({});
    EXPECT_EQ(ZRotation(a), 0.0f);
    EXPECT_EQ(rotate->rotationEuler, Vector3{});
}

}  // namespace
}  // namespace arcon::editor
