#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "elements/content_slide_show.h"
#include "elements/elements_test_support.h"
#include "platform/engine/engine.h"
#include "platform/graphics/sprite.h"
#include "platform/ui/image.h"

namespace arcon::elements {
namespace {

using SpritePtr = std::shared_ptr<graphics::Sprite>;

SpritePtr MakeSprite() {
    return std::make_shared<graphics::Sprite>(nullptr, engine::Rect{0, 0, 1, 1}, engine::Vector2{});
}

// Frames of a quarter second: the set-up fade out lasts 12 frames, each later fade 16. The switch to the
// next picture happens in the frame after a fade out reaches alpha 0.
constexpr int kFirstSwitchFrame = 13;
constexpr int kFramesPerPicture = 32;

class SlideShowTest : public testing::ScreenTest {
protected:
    void Place(int pictures) {
        for (int i = 0; i < pictures; ++i) sprites.push_back(MakeSprite());
        engine::SceneObject* object = Element("slides", {500, 500});
        display = object->GetComponent<ui::Image>();
        display->sprite = initial;
        slides = object->AddComponent<ContentSlideShow>();
        slides->spriteList = sprites;
    }
    // Runs frames until the given frame number since the element was placed has run.
    void RunToFrame(int frame) {
        driver.RunFrames(frame - frames_);
        frames_ = frame;
    }
    float alpha() const { return display->color.a; }

    SpritePtr initial = MakeSprite();
    std::vector<SpritePtr> sprites;
    ui::Image* display = nullptr;
    ContentSlideShow* slides = nullptr;

private:
    int frames_ = 0;
};

struct CycleCase {
    int pictures;
    // Index in spriteList shown after each of the first three switches; -1 for the initial picture.
    int shown[3];
};

class SlideShowCycleTest : public SlideShowTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(SlideShowCycleTest, FadesOutInThreeSecondsThenFourInAndFourOut) {
    const CycleCase& c = GetParam();
    Place(c.pictures);
    auto shownSprite = [&](int index) { return index < 0 ? initial : sprites[static_cast<size_t>(index)]; };

    RunToFrame(6);
    EXPECT_FLOAT_EQ(alpha(), 0.5f);
    RunToFrame(12);
    EXPECT_EQ(alpha(), 0.0f);
    EXPECT_EQ(display->sprite, initial);

    for (int n = 0; n < 3; ++n) {
        const int switchFrame = kFirstSwitchFrame + n * kFramesPerPicture;
        RunToFrame(switchFrame);
        EXPECT_EQ(display->sprite, shownSprite(c.shown[n])) << "switch " << n;
        EXPECT_FLOAT_EQ(alpha(), 0.0625f);
        RunToFrame(switchFrame + 15);
        EXPECT_EQ(alpha(), 1.0f);
        // The fade in keeps the picture and is followed by a fade out.
        RunToFrame(switchFrame + 16);
        EXPECT_EQ(display->sprite, shownSprite(c.shown[n]));
        EXPECT_FLOAT_EQ(alpha(), 0.9375f);
        RunToFrame(switchFrame + 31);
        EXPECT_EQ(alpha(), 0.0f);
        EXPECT_EQ(display->sprite, shownSprite(c.shown[n]));
    }
    // One chain all along, with only the alpha changing.
    EXPECT_EQ(slides->RunningTaskCount(), 1);
    EXPECT_EQ(display->color.r, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SlideShowCycleTest,
                         ::testing::Values(CycleCase{3, {1, 2, 0}}, CycleCase{1, {0, 0, 0}},
                                           CycleCase{0, {-1, -1, -1}}));

// Frames of 0.7 s divide neither the 3 s nor the 4 s fade: the last step of each overshoots its time, and
// the colour must still end exactly at the target alpha, never beyond it.
TEST_F(SlideShowTest, FramesThatDoNotDivideTheFadeStillEndItExactly) {
    driver.SetFrameSeconds(0.7);
    Place(2);
    bool reachedZero = false;
    bool reachedOne = false;
    for (int frame = 0; frame < 40; ++frame) {
        driver.RunFrame();
        EXPECT_GE(alpha(), 0.0f) << "frame " << frame;
        EXPECT_LE(alpha(), 1.0f) << "frame " << frame;
        reachedZero = reachedZero || alpha() == 0.0f;
        reachedOne = reachedOne || alpha() == 1.0f;
    }
    EXPECT_TRUE(reachedZero);
    EXPECT_TRUE(reachedOne);
}

TEST_F(SlideShowTest, ShortenedListKeepsThePictureAndStartsOver) {
    Place(3);
    RunToFrame(kFirstSwitchFrame);
    ASSERT_EQ(display->sprite, sprites[1]);
    ASSERT_EQ(slides->animationProgress, 1);

    // The list empties during the fade in: its end keeps the picture shown.
    slides->spriteList.clear();
    RunToFrame(kFirstSwitchFrame + 16);
    EXPECT_EQ(display->sprite, sprites[1]);
    EXPECT_EQ(slides->animationProgress, 0);
    RunToFrame(kFirstSwitchFrame + kFramesPerPicture);
    EXPECT_EQ(display->sprite, sprites[1]);
    EXPECT_EQ(slides->animationProgress, 0);

    // New pictures are taken up at the next switch.
    std::vector<SpritePtr> fresh{MakeSprite(), MakeSprite()};
    slides->spriteList = fresh;
    RunToFrame(kFirstSwitchFrame + 2 * kFramesPerPicture);
    EXPECT_EQ(display->sprite, fresh[1]);
    EXPECT_EQ(slides->RunningTaskCount(), 1);
}

TEST_F(SlideShowTest, FadeToHalfKeepsThePictureThenFadesOut) {
    Place(3);
    driver.RunFrame();
    slides->StopAllTasks();
    display->color.a = 1;

    slides->CrossFadeAlphaFixed(0.5f, 2);
    driver.RunFrames(3);
    EXPECT_FLOAT_EQ(alpha(), 0.75f);
    driver.RunFrames(4);
    EXPECT_FLOAT_EQ(alpha(), 0.5f);
    // The end of a fade in shows the picture at the index, which stays.
    driver.RunFrame();
    EXPECT_EQ(display->sprite, sprites[0]);
    EXPECT_EQ(slides->animationProgress, 0);
    EXPECT_FLOAT_EQ(alpha(), 0.5f - 0.5f / 16);
    driver.RunFrames(15);
    EXPECT_EQ(alpha(), 0.0f);
    driver.RunFrame();
    EXPECT_EQ(display->sprite, sprites[1]);
}

TEST_F(SlideShowTest, ZeroDurationSwitchesAndStartsTheFadeInWithinTheCall) {
    Place(3);
    driver.RunFrame();
    slides->StopAllTasks();
    driver.RunFrame();
    ASSERT_EQ(slides->RunningTaskCount(), 0);

    slides->CrossFadeAlphaFixed(0, 0);
    EXPECT_EQ(slides->animationProgress, 1);
    EXPECT_EQ(display->sprite, sprites[1]);
    EXPECT_EQ(slides->RunningTaskCount(), 1);
}

TEST_F(SlideShowTest, EachFadeRequestAddsAChain) {
    Place(2);
    driver.RunFrame();
    slides->CrossFadeToOne();
    slides->CrossFadeToZero();
    EXPECT_EQ(slides->RunningTaskCount(), 3);
    driver.RunFrames(40);
    EXPECT_EQ(slides->RunningTaskCount(), 3);
}

TEST_F(SlideShowTest, WithoutADisplayNoFadeStarts) {
    auto* slidesOnly = driver.canvas().CreateChild("slides")->AddComponent<ContentSlideShow>();
    slidesOnly->spriteList = {MakeSprite()};
    driver.RunFrame();
    slidesOnly->CrossFadeToOne();
    EXPECT_EQ(slidesOnly->RunningTaskCount(), 0);
    EXPECT_EQ(ContentSlideShow::Instance(), slidesOnly);
}

TEST_F(SlideShowTest, CycleStopsForGoodWhenInactiveOrDestroyed) {
    Place(3);
    engine::SceneObject* parent = driver.canvas().CreateChild("group");
    slides->gameObject().SetParent(parent);
    RunToFrame(6);
    parent->SetActive(false);
    driver.RunFrames(40);
    parent->SetActive(true);
    driver.RunFrames(40);
    EXPECT_EQ(slides->RunningTaskCount(), 0);
    EXPECT_FLOAT_EQ(alpha(), 0.5f);
    EXPECT_EQ(display->sprite, initial);

    // A second slideshow destroyed in the middle of a fade: nothing touches it afterwards.
    engine::SceneObject* other = Element("other", {100, 100});
    auto* otherSlides = other->AddComponent<ContentSlideShow>();
    otherSlides->spriteList = {MakeSprite()};
    driver.RunFrames(5);
    driver.engine().Destroy(other);
    driver.RunFrames(40);
    EXPECT_EQ(ContentSlideShow::Instance(), nullptr);
}

}  // namespace
}  // namespace arcon::elements
