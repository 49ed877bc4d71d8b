/*
 * Checks how content elements become the current one of their type, and how their metadata getters
 * and post operations fill their fields. Each content class under test for switching has its own
 * static Instance(). A tap makes the element under it current, and the switch shows up in
 * Instance(), in the active state of the highlight objects and, for some types, in the captured
 * log. The metadata and post tests call the elements directly and run no frames.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/content_single_image.h"
#include "elements/content_slide_show.h"
#include "elements/content_url.h"
#include "elements/content_you_tube.h"
#include "elements/elements_test_support.h"
#include "platform/engine/engine.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::elements {
namespace {

using Lines = std::vector<std::string>;

class CurrentElementTest : public testing::ScreenTest {
protected:
    // T needs a highlights list. It is filled before the next frame runs, so per-frame code finds
    // it complete.
    template <typename T>
    T* Place(const char* name, engine::Vector2 center, engine::SceneObject* highlight) {
        T* element = Element(name, center)->AddComponent<T>();
        element->highlights.push_back(highlight);
        return element;
    }
};

TEST_F(CurrentElementTest, PointerDownSwitchesTheCurrentSinglePictureWithLogLines) {
    auto* markA = Highlight("markA", false);
    auto* markB = Highlight("markB", false);
    // The centres are 400 apart and the images 200 wide, so each tap hits one element.
    auto* a = Place<ContentSingleImage>("pictureA", {200, 200}, markA);
    auto* b = Place<ContentSingleImage>("pictureB", {600, 200}, markB);
    EXPECT_EQ(ContentSingleImage::Instance(), nullptr);

    script.Tap({200, 200});
    driver.RunFrames(3);
    EXPECT_EQ(ContentSingleImage::Instance(), a);
    EXPECT_TRUE(markA->activeSelf());
    // With no previous element, a single name follows "Mouse".
    EXPECT_EQ(log.lines, (Lines{"Mouse", "pictureA"}));

    // Cleared so that the next check sees the lines of the second switch alone.
    log.lines.clear();
    script.Tap({600, 200});
    driver.RunFrames(3);
    EXPECT_EQ(ContentSingleImage::Instance(), b);
    EXPECT_FALSE(markA->activeSelf());
    EXPECT_TRUE(markB->activeSelf());
    // The element that is left is named first, then the new one.
    EXPECT_EQ(log.lines, (Lines{"Mouse", "pictureA", "pictureB"}));

    // Pressing the current element again hides and shows its highlights: they end up shown.
    log.lines.clear();
    script.Tap({600, 200});
    driver.RunFrames(3);
    // Hiding has to come before showing; the other way round a second press would turn the
    // highlight off.
    EXPECT_TRUE(markB->activeSelf());
    // The element is both the old and the new one here, so its name appears twice.
    EXPECT_EQ(log.lines, (Lines{"Mouse", "pictureB", "pictureB"}));
}

TEST_F(CurrentElementTest, DestroyedCurrentElementCountsAsNone) {
    auto* markA = Highlight("markA", false);
    auto* markB = Highlight("markB", false);
    auto* a = Place<ContentSingleImage>("pictureA", {200, 200}, markA);
    auto* b = Place<ContentSingleImage>("pictureB", {600, 200}, markB);
    // Makes b current without a tap.
    ContentSingleImage::SetInstance(b);
    driver.engine().Destroy(&b->gameObject());
    driver.RunFrame();
    // Nobody reset the instance: once the object is destroyed, it reads as null.
    EXPECT_EQ(ContentSingleImage::Instance(), nullptr);

    // Drops anything logged while b was made current and destroyed.
    log.lines.clear();
    script.Tap({200, 200});
    driver.RunFrames(3);
    EXPECT_EQ(ContentSingleImage::Instance(), a);
    // One name only, as on a first switch: the destroyed element is not treated as the previous
    // one.
    EXPECT_EQ(log.lines, (Lines{"Mouse", "pictureA"}));
    // The gone element's highlight was not touched by the switch.
    EXPECT_TRUE(markB->activeSelf());
}

TEST_F(CurrentElementTest, YouTubeElementSwitchesWithoutLogLines) {
    auto* markA = Highlight("markA", false);
    auto* markB = Highlight("markB", false);
    Place<ContentYouTube>("videoA", {200, 200}, markA);
    auto* b = Place<ContentYouTube>("videoB", {600, 200}, markB);
    script.Tap({200, 200});
    driver.RunFrames(3);
    script.Tap({600, 200});
    driver.RunFrames(3);
    EXPECT_EQ(ContentYouTube::Instance(), b);
    EXPECT_FALSE(markA->activeSelf());
    EXPECT_TRUE(markB->activeSelf());
    // The highlights switch as for the other types, but not even "Mouse" is logged.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CurrentElementTest, SlideShowBecomesCurrentAtSetUpWithoutTheSwitch) {
    auto* markA = Highlight("markA", false);
    auto* markB = Highlight("markB", true);
    auto* a = Place<ContentSlideShow>("slidesA", {200, 200}, markA);
    // A frame after each placement lets a finish its set-up before b exists, so b is the last to
    // become current.
    driver.RunFrame();
    auto* b = Place<ContentSlideShow>("slidesB", {600, 200}, markB);
    driver.RunFrame();
    EXPECT_EQ(ContentSlideShow::Instance(), b);
    // Both marks still have the state they were created with, which shows that set-up leaves
    // highlights alone. The tap below does run the full switch, with b as the old element.
    EXPECT_FALSE(markA->activeSelf());
    EXPECT_TRUE(markB->activeSelf());
    EXPECT_TRUE(log.lines.empty());

    script.Tap({200, 200});
    driver.RunFrames(3);
    EXPECT_EQ(ContentSlideShow::Instance(), a);
    EXPECT_TRUE(markA->activeSelf());
    EXPECT_FALSE(markB->activeSelf());
    EXPECT_EQ(log.lines, (Lines{"Mouse", "slidesB", "slidesA"}));
}

TEST_F(CurrentElementTest, MetadataPositionIgnoresScaleAndRotation) {
    auto* single = Element("single", {0, 0})->AddComponent<ContentSingleImage>();
    auto* slides = Element("slides", {0, 0})->AddComponent<ContentSlideShow>();
    auto* video = Element("video", {0, 0})->AddComponent<ContentYouTube>();
    auto* link = Element("link", {0, 0})->AddComponent<ContentUrl>();
    const engine::Vector2 anchored{12, -40};
    // The four classes are handled through their common Component base, which is enough to reach
    // the transform.
    for (engine::Component* c : std::vector<engine::Component*>{single, slides, video, link}) {
        auto& t = c->transform();
        // If the scale leaked into the result, (12, -40) would come out as (18, -60).
        t.anchoredPosition = anchored;
        t.localScale = {1.5f, 1.5f, 1.5f};
        t.SetLocalEulerAngles({0, 0, -30});
    }
    EXPECT_EQ(single->GetMetadataPosition(), anchored);
    // The getter also stores its result in localPosition, so it has to be called before this
    // check.
    EXPECT_EQ(single->localPosition, anchored);
    EXPECT_EQ(slides->GetMetadataPosition(), anchored);
    EXPECT_EQ(slides->localPosition, anchored);
    EXPECT_EQ(video->GetMetadataPosition(), anchored);
    EXPECT_EQ(video->localPosition, anchored);
    EXPECT_EQ(link->GetMetadataPosition(), anchored);
    // For ContentUrl, localPosition is a method rather than a field.
    EXPECT_EQ(link->localPosition(), anchored);

    const engine::Vector3 scale{1.5f, 1.5f, 1.5f};
    // The metadata size is the local scale, not the 200 by 200 size of the rectangle.
    EXPECT_EQ(single->GetMetadataSize(), scale);
    EXPECT_EQ(slides->GetMetadataSize(), scale);
    EXPECT_EQ(video->GetMetadataSize(), scale);
}

TEST_F(CurrentElementTest, PostOperationsStoreWhatTheInputsHold) {
    auto* canvas = &driver.canvas();
    auto* linkInput = canvas->CreateChild("linkInput")->AddComponent<ui::InputField>();
    auto* textInput = canvas->CreateChild("textInput")->AddComponent<ui::InputField>();
    auto* label = canvas->CreateChild("label")->AddComponent<ui::Label>();

    auto* link = Element("link", {0, 0})->AddComponent<ContentUrl>();
    // The elements hold plain pointers to the inputs, which must be set before a post operation is
    // called. One link input serves all four.
    link->inputField = linkInput;
    link->inputTextField = textInput;
    link->textField = label;
    auto* single = Element("single", {0, 0})->AddComponent<ContentSingleImage>();
    single->urlText = linkInput;
    auto* slides = Element("slides", {0, 0})->AddComponent<ContentSlideShow>();
    slides->urlText = linkInput;
    auto* video = Element("video", {0, 0})->AddComponent<ContentYouTube>();
    video->urlText = linkInput;

    linkInput->SetText("https://vk.com/club1");
    // Text outside ASCII must arrive unchanged.
    textInput->SetText("Привет");
    link->PostUrlLink();
    link->PostText();
    single->PostUrlText();
    slides->PostUrlText();
    video->PostUrlText();
    EXPECT_EQ(link->url, "https://vk.com/club1");
    EXPECT_EQ(link->text, "Привет");
    // PostText writes to two places, the element's own text and the label on screen.
    EXPECT_EQ(label->text, "Привет");
    EXPECT_EQ(single->linkUrl, "https://vk.com/club1");
    EXPECT_EQ(slides->linkUrl, "https://vk.com/club1");
    EXPECT_EQ(video->youtubeUrl, "https://vk.com/club1");

    // Empty input is stored as it is.
    textInput->SetText("");
    link->PostText();
    // The earlier text is overwritten, so an empty input is not skipped as if nothing had been
    // entered.
    EXPECT_EQ(link->text, "");
    EXPECT_EQ(label->text, "");

    // The number is stored without a range check: -2 stays -2.
    single->SetAnimation(3);
    slides->SetAnimation(-2);
    video->SetAnimation(7);
    EXPECT_EQ(single->ContentAnimation, 3);
    EXPECT_EQ(slides->ContentAnimation, -2);
    EXPECT_EQ(video->ContentAnimation, 7);
}

}  // namespace
}  // namespace arcon::elements
