#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/engine/rect_transform.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_test_support.h"

namespace arcon::ui {
namespace {

using engine::SceneObject;
using engine::Vector2;
using testing::Box;

// A scroll view whose content-move step can be held, as a zoomable view holds it during a pinch.
class HoldingScrollView : public ScrollView {
public:
    bool hold = false;
    int moves = 0;

protected:
    void SetContentAnchoredPosition(Vector2 position) override {
        ++moves;
        if (!hold) ScrollView::SetContentAnchoredPosition(position);
    }
};

constexpr Vector2 kViewCenter{540, 960};

// A 100 x 100 viewport over a row of five 100 x 100 items, the first one showing.
class ScrollViewTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        SceneObject* viewObject = Box(&driver.canvas(), "view", kViewCenter, {100, 100});
        view = viewObject->AddComponent<HoldingScrollView>();
        content = viewObject->CreateChild("content");
        content->transform().pivot = {0, 0.5f};
        content->transform().sizeDelta = {500, 100};
        content->transform().anchoredPosition = {-50, 0};
        for (int k = 0; k < 5; ++k) {
            SceneObject* item = content->CreateChild("item" + std::to_string(k));
            item->transform().SetLocalPosition({50.0f + 100.0f * static_cast<float>(k), 0, 0});
            item->AddComponent<Image>();
            items.push_back(item);
        }
        view->content = content;
        view->vertical = false;
    }

    float ItemX(int k) const { return items[static_cast<size_t>(k)]->transform().position().x; }

    HoldingScrollView* view = nullptr;
    SceneObject* content = nullptr;
    std::vector<SceneObject*> items;
};

TEST_F(ScrollViewTest, NormalisedPositionsOfFiveItems) {
    EXPECT_FLOAT_EQ(view->horizontalNormalizedPosition(), 0);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        view->SetHorizontalNormalizedPosition(0.25f * static_cast<float>(k));
        EXPECT_NEAR(ItemX(k), kViewCenter.x, 1e-3);
        EXPECT_NEAR(view->horizontalNormalizedPosition(), 0.25f * static_cast<float>(k), 1e-5);
    }
    // The vertical axis has nothing hidden: the content fills the viewport's height exactly.
    EXPECT_EQ(view->verticalNormalizedPosition(), 0);
    view->SetNormalizedPosition({0.5f, 0});
    EXPECT_NEAR(ItemX(2), kViewCenter.x, 1e-3);
}

TEST_F(ScrollViewTest, DraggingOneItemWidthMovesAQuarter) {
    view->movementType = MovementType::Clamped;
    // The content follows the finger from where the drag began, one threshold away from the press.
    script.TouchDown(0, kViewCenter);
    driver.RunFrame();
    script.TouchMove(0, kViewCenter - Vector2{10, 0});
    driver.RunFrame();
    EXPECT_TRUE(view->isDragging());
    script.TouchMove(0, kViewCenter - Vector2{110, 0});
    script.TouchUp(0);
    driver.RunFrames(2);
    EXPECT_NEAR(view->horizontalNormalizedPosition(), 0.25f, 1e-5);
    EXPECT_NEAR(ItemX(1), kViewCenter.x, 1e-3);

    // Clamped: pulling past the last item stops at it.
    script.Drag(0, kViewCenter, kViewCenter - Vector2{900, 0}, 5);
    driver.RunFrames(7);
    EXPECT_NEAR(view->horizontalNormalizedPosition(), 1, 1e-5);
}

TEST_F(ScrollViewTest, ElasticViewStretchesPastTheEdgeAndSpringsBack) {
    script.Drag(0, kViewCenter, kViewCenter + Vector2{80, 0}, 4);
    driver.RunFrames(5);  // the finger is still down
    float pulled = content->transform().anchoredPosition.x + 50;
    EXPECT_GT(pulled, 0);
    EXPECT_LT(pulled, 80);  // rubber band: less than the finger moved
    driver.RunFrames(60);
    EXPECT_NEAR(content->transform().anchoredPosition.x, -50, 0.5);
    EXPECT_NEAR(view->horizontalNormalizedPosition(), 0, 0.01);
}

TEST_F(ScrollViewTest, ReplacedContentMoveStepHoldsTheContent) {
    view->hold = true;
    script.Drag(0, kViewCenter, kViewCenter - Vector2{100, 0}, 5);
    driver.RunFrames(7);
    EXPECT_GT(view->moves, 0);
    EXPECT_EQ(content->transform().anchoredPosition.x, -50);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->velocity(), (Vector2{}));  // no inertia by default
}

}  // namespace
}  // namespace arcon::ui
