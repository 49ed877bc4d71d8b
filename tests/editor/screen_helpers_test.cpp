/*
 * Covers small helpers of the editor screens: a scroll view that snaps to its items, the back key,
 * hiding a set of panels, and putting a picked picture into a target. The snapping tests lay out a
 * row of items, end a drag at a chosen position and step fixed frames while the snap runs as a
 * task on the snapper. Positions are normalized, from 0 at the first item to 1 at the last. The
 * other tests place one component on the canvas, trigger it and read the resulting state and the
 * log.
 */
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "editor/drag_snapper.h"
#include "editor/exit_app.h"
#include "editor/new_target_constructor.h"
#include "editor/ui_controller.h"
#include "elements/elements_test_support.h"
#include "media/media_test_support.h"
#include "media/new_image_manager.h"
#include "platform/engine/engine.h"
#include "platform/graphics/sprite.h"
#include "platform/ui/scroll_view.h"

namespace arcon::editor {
namespace {

using engine::Vector2;

constexpr float kItem = 200;
constexpr Vector2 kViewCenter{540, 960};

// A 200-pixel-wide scroll view over a "Container" of items 200 pixels wide each, with a snapper. Frames last
// 20 ms, so that a snap of 0.36 s takes 18 of them.
class DragSnapperTest : public elements::testing::ScreenTest {
protected:
    void Build(int items) {
        driver.SetFrameSeconds(0.02);
        engine::SceneObject* view = driver.canvas().CreateChild("snapper");
        view->transform().sizeDelta = {kItem, kItem};
        view->transform().SetPosition({kViewCenter.x, kViewCenter.y, 0});
        scrollView = view->AddComponent<ui::ScrollView>();
        scrollView->movementType = ui::MovementType::Unrestricted;
        engine::SceneObject* container = view->CreateChild(DragSnapper::kContainerName);
        container->transform().pivot = {0, 0.5f};
        // Five items make 1000 pixels in a 200 pixel view, so 800 can be scrolled and neighbours
        // are 200/800 = 0.25 apart. With no items the container keeps the width of one.
        container->transform().sizeDelta = {kItem * static_cast<float>(std::max(items, 1)), kItem};
        for (int i = 0; i < items; ++i) container->CreateChild("item" + std::to_string(i));
        scrollView->content = container;
        // The snapper is added last, after the items and the content are in place, since its setup
        // counts the items.
        snapper = view->AddComponent<DragSnapper>();
        driver.RunFrame();
    }
    float Position() const { return scrollView->horizontalNormalizedPosition(); }
    // The end of a drag that left the view at the position.
    void EndDragAt(float position) {
        scrollView->SetHorizontalNormalizedPosition(position);
        // Calling the handler directly ends a drag at an exact position, without touches and
        // whatever distance they lose before a drag begins.
        snapper->OnEndDrag({});
    }
    // The snap is a task on the snapper, so a count of zero means that it has finished or was
    // stopped.
    bool Snapping() const { return snapper->RunningTaskCount() > 0; }

    ui::ScrollView* scrollView = nullptr;
    DragSnapper* snapper = nullptr;
};

TEST_F(DragSnapperTest, SetupCountsTheItemsAndStartsAtTheFirst) {
    Build(5);
    EXPECT_EQ(snapper->itemCount, 5);
    EXPECT_EQ(snapper->target, 0);
    EXPECT_EQ(snapper->value, 0.0f);
    EXPECT_TRUE(scrollView->horizontal);
    EXPECT_FALSE(scrollView->vertical);
}

// The last snapped position, where the drag ends, and the index of the item expected after it.
struct SnapCase {
    float lastSnap;
    float dragEnd;
    int target;
};

class SnapTargetTest : public DragSnapperTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapTargetTest, SnapsToTheNeighbourPastTheShareOrBack) {
    Build(5);
    // Sets the position that the drag is measured from, as if an earlier snap had ended there.
    snapper->value = GetParam().lastSnap;
    EndDragAt(GetParam().dragEnd);
    driver.RunFrames(60);
    EXPECT_FALSE(Snapping());
    EXPECT_EQ(snapper->target, GetParam().target);
    EXPECT_NEAR(Position(), 0.25f * static_cast<float>(GetParam().target), 1e-4f);
    EXPECT_NEAR(snapper->value, 0.25f * static_cast<float>(GetParam().target), 1e-6f);
}

// An item is 0.25 wide. Ending 0.07 away is 0.28 of an item and goes on to the neighbour on that
// side; 0.04 is 0.16 of one and goes back. Past either end there is no neighbour, so 1.2 returns
// to item 4 and -0.1 to item 0.
INSTANTIATE_TEST_SUITE_P(Drags, SnapTargetTest,
                         ::testing::Values(SnapCase{0.25f, 0.32f, 2}, SnapCase{0.25f, 0.29f, 1},
                                           SnapCase{0.25f, 0.18f, 0}, SnapCase{1.0f, 1.2f, 4},
                                           SnapCase{0.0f, -0.1f, 0}));

TEST_F(DragSnapperTest, SnapTakesTheDistanceOverTheSpeed) {
    Build(5);
    snapper->value = 0.25f;
    EndDragAt(0.32f);
    // 0.18 at 0.5 a second is 0.36 s, 18 steps of 20 ms; the ease-in-out curve is halfway at half time.
    driver.RunFrames(8);
    // Halfway from 0.32 to 0.5 is 0.41. It is reached after 8 frames and not 9, so one of the 18
    // steps is already taken when the drag ends.
    EXPECT_NEAR(snapper->value, 0.41f, 1e-4f);
    driver.RunFrames(8);
    // Sixteen frames make 17 steps, one short of the end, so the task must still run.
    EXPECT_TRUE(Snapping());
    EXPECT_LT(Position(), 0.5f);
    driver.RunFrames(3);
    EXPECT_FALSE(Snapping());
    EXPECT_NEAR(Position(), 0.5f, 1e-4f);
}

TEST_F(DragSnapperTest, ANewDragStopsTheSnapAndTheNextEndStartsAFreshOne) {
    Build(5);
    // At this speed the 0.1 left from about 0.15 to 0.25 takes around a second, or 50 frames,
    // which leaves time to interrupt the snap.
    snapper->speed = 0.1f;
    // A real drag on the view: 120 pixels to the left is 0.6 of an item, on to item 1.
    script.Drag(0, kViewCenter, kViewCenter - Vector2{120, 0}, 6);
    ASSERT_TRUE(driver.RunUntil([&] { return Snapping(); }, 20));
    driver.RunFrames(3);
    ASSERT_TRUE(Snapping());

    script.TouchDown(0, kViewCenter);
    driver.RunFrame();
    // The touch has to move before it counts as a drag, so three moves of 10 pixels follow the
    // press.
    for (int i = 1; i <= 3; ++i) {
        script.TouchMove(0, kViewCenter + Vector2{10.0f * i, 0});
        driver.RunFrame();
    }
    EXPECT_FALSE(Snapping());
    const float stopped = snapper->value;
    // The finger stays down for these frames; a snap that had gone on would move the value.
    driver.RunFrames(10);
    EXPECT_EQ(snapper->value, stopped);

    script.TouchUp(0);
    ASSERT_TRUE(driver.RunUntil([&] { return Snapping(); }, 5));
    driver.RunUntil([&] { return !Snapping(); }, 100);
    // The second snap makes its own choice from where the view was let go and finishes at item 1.
    EXPECT_EQ(snapper->target, 1);
    EXPECT_NEAR(Position(), 0.25f, 1e-4f);
}

class SnapperItemCountTest : public DragSnapperTest, public ::testing::WithParamInterface<int> {};

TEST_P(SnapperItemCountTest, FewerThanTwoItemsLogAtEveryDragEndAndStayPut) {
    Build(GetParam());
    // Clears what the setup logged, so that the two lines below come from the two drag ends.
    log.lines.clear();
    EndDragAt(0);
    driver.RunFrames(5);
    snapper->OnEndDrag({});
    driver.RunFrames(5);
    EXPECT_EQ(log.lines, (std::vector<std::string>(2, "Item count must be 2 or more")));
    EXPECT_FALSE(Snapping());
    EXPECT_EQ(snapper->value, 0.0f);
}

// A single item has no neighbour, and with none there is nothing to snap to; both counts take the
// same way out.
INSTANTIATE_TEST_SUITE_P(Counts, SnapperItemCountTest, ::testing::Values(1, 0));

class ScreenHelpersTest : public elements::testing::ScreenTest {};

TEST_F(ScreenHelpersTest, BackKeyQuitsTheApplication) {
    driver.canvas().CreateChild("exit")->AddComponent<ExitApp>();
    // Frames without a key come first, to show that the component does not quit by itself.
    driver.RunFrames(3);
    EXPECT_FALSE(driver.engine().quitRequested());
    script.KeyPress(input::KeyCode::Escape);
    driver.RunFrame();
    EXPECT_TRUE(driver.engine().quitRequested());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Quit app"}));
}

TEST_F(ScreenHelpersTest, TurnEverythingOffHidesAllNinePanels) {
    auto* controller = driver.canvas().CreateChild("ui")->AddComponent<UiController>();
    // The array holds the addresses of the fields, so writing through an entry sets the
    // controller's own reference. Panel i belongs to entry i, which is why index 3 below is Video.
    std::array refs{&controller->TargetImage, &controller->SingleImage, &controller->SlideShow,
                    &controller->Video,       &controller->Links,       &controller->theathreLink,
                    &controller->ticketLink,  &controller->Text,        &controller->sound};
    std::vector<engine::SceneObject*> panels;
    for (size_t i = 0; i < refs.size(); ++i) {
        panels.push_back(driver.canvas().CreateChild("panel" + std::to_string(i)));
        *refs[i] = panels.back();
    }
    // Two panels are hidden beforehand, so the call also has to cope with panels that are already
    // off.
    panels[2]->SetActive(false);
    panels[8]->SetActive(false);
    controller->TurnEverythingOff();
    for (engine::SceneObject* p : panels) EXPECT_FALSE(p->activeSelf()) << p->name();

    // A reference the layout left out is reported; the others still go.
    for (engine::SceneObject* p : panels) p->SetActive(true);
    controller->Video = nullptr;
    log.lines.clear();
    controller->TurnEverythingOff();
    // Panel 3 still exists but is no longer referenced, so it is the one left showing, with a
    // single line in the log for it.
    EXPECT_EQ(std::count_if(panels.begin(), panels.end(), [](auto* p) { return p->activeSelf(); }), 1);
    EXPECT_TRUE(panels[3]->activeSelf());
    EXPECT_EQ(log.lines.size(), 1u);
}

class NewTargetConstructorTest : public media::testing::GalleryTest {};

TEST_F(NewTargetConstructorTest, PickedPictureShowsInTheMainTarget) {
    auto* constructor = driver.canvas().CreateChild("constructor")->AddComponent<NewTargetConstructor>();
    constructor->mainTarget = driver.canvas().CreateChild("target")->AddComponent<ui::Image>();
    driver.RunFrame();
    constructor->GetNewTargetImageSprite();
    // Without a manager the request ends in one log line and no crash.
    EXPECT_EQ(log.lines.size(), 1u) << "no manager yet";

    driver.canvas().CreateChild("manager")->AddComponent<media::NewImageManager>();
    driver.RunFrame();
    // The path is queued before the request, so the picker has an answer ready when it is asked.
    picker.QueuePath(Path("red.png"));
    constructor->GetNewTargetImageSprite();
    // The picture is looked at after two more frames, not straight after the request.
    driver.RunFrames(2);
    ASSERT_NE(constructor->mainTarget->sprite, nullptr);
    EXPECT_EQ(constructor->mainTarget->sprite->texture()->width(), 8);
}

}  // namespace
}  // namespace arcon::editor
