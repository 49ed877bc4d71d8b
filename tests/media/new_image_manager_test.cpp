/*
 * Runs gallery picks for pictures, slideshow entries and videos against a fake picker and checks
 * where each answer lands. A call on the manager returns empty at once; the test then queues a
 * path with the picker and runs a frame, and the outcome shows on the image, slideshow or player
 * that was given or current at the call. The fixture puts the manager, its error label and an
 * image on the driver's canvas, and the video element tests build on it with the manager as their
 * source.
 */
#include "media/new_image_manager.h"

#include <gtest/gtest.h>

#include "elements/content_slide_show.h"
#include "elements/content_video.h"
#include "media_test_support.h"
#include "platform/video/headless_video_player.h"

namespace arcon::media {
namespace {

class NewImageManagerTest : public testing::GalleryTest {
protected:
    NewImageManagerTest() {
        engine::SceneObject* screen = driver.canvas().CreateChild("screen");
        manager = screen->AddComponent<NewImageManager>();
        manager->errorText = screen->CreateChild("status")->AddComponent<ui::Label>();
        image = screen->CreateChild("image")->AddComponent<ui::Image>();
        // This frame comes after errorText is assigned, so the manager has its label before the
        // first frame reaches it.
        driver.RunFrame();
    }

    // Completes the pick the test has just opened: the queued path is delivered while the frame
    // runs, so the outcome can be checked right after the call.
    void Answer(const char* name) {
        picker.QueuePath(Path(name));
        driver.RunFrame();
    }

    NewImageManager* manager = nullptr;
    ui::Image* image = nullptr;
};

TEST_F(NewImageManagerTest, ApplyShowsThePickedPictureOrNoneWhenItCannotLoad) {
    EXPECT_EQ(NewImageManager::instance.Get(), manager);
    EXPECT_EQ(manager->GetAndApplySpriteFromGallery(image), nullptr);
    Answer("red.png");
    ASSERT_NE(image->sprite, nullptr);
    EXPECT_EQ(image->sprite->texture()->width(), 8);

    // The image still shows the red picture here, so a null sprite afterwards proves that a failed
    // load clears the image rather than leaving the old picture.
    manager->ApplySpriteToImage(image);
    Answer("broken.png");
    EXPECT_EQ(image->sprite, nullptr);
    EXPECT_EQ(log.lines.back(), "Couldn't load texture from " + Path("broken.png"));
}

TEST_F(NewImageManagerTest, TextureAndSpritePicksReturnNoneAtOnceAndLoadLater) {
    EXPECT_EQ(manager->GetTextureFromGallery(), nullptr);
    Answer("blue.png");
    EXPECT_EQ(manager->GetSpriteFromGallery(), nullptr);
    Answer("red.png");
    ASSERT_EQ(picker.loads().size(), 2u);
    EXPECT_EQ(picker.loads()[0].path, Path("blue.png"));
    EXPECT_EQ(picker.loads()[1].readability, graphics::Readability::Readable);
}

TEST_F(NewImageManagerTest, SlideshowPickAppendsToTheSlideshowCurrentAtTheCall) {
    auto* first = driver.canvas().CreateChild("first")->AddComponent<elements::ContentSlideShow>();
    driver.RunFrame();  // its set-up makes it current
    // The target is fixed here, while first is current. second takes over during the frame inside
    // Answer, yet the picture still goes to first.
    manager->GetAndApplySpritesFromGallery();
    auto* second = driver.canvas().CreateChild("second")->AddComponent<elements::ContentSlideShow>();
    Answer("red.png");
    EXPECT_EQ(elements::ContentSlideShow::Instance(), second);
    ASSERT_EQ(first->spriteList.size(), 1u);
    EXPECT_NE(first->spriteList[0], nullptr);
    EXPECT_TRUE(second->spriteList.empty());

    manager->GetAndApplySpritesFromGallery();
    Answer("broken.png");
    ASSERT_EQ(second->spriteList.size(), 1u);
    EXPECT_EQ(second->spriteList[0], nullptr);  // an empty entry takes its turn

    // This pick targets second, which is gone after the next frame. The late answer is dropped and
    // first keeps its single entry, so there is no falling back to another slideshow.
    manager->GetAndApplySpritesFromGallery();
    driver.engine().Destroy(&second->gameObject());
    driver.RunFrame();
    Answer("red.png");
    EXPECT_EQ(first->spriteList.size(), 1u);
}

TEST_F(NewImageManagerTest, VideoPickGivesThePlayerAFileUrlAndShowsIt) {
    auto* player = driver.canvas().CreateChild("player")->AddComponent<video::HeadlessVideoPlayer>();
    EXPECT_EQ(manager->GetVideoFromGallery(player), std::nullopt);
    ASSERT_EQ(picker.requests().size(), 1u);
    EXPECT_EQ(picker.requests()[0].title, "Выберите видео");
    EXPECT_EQ(picker.requests()[0].mime, "video/*");
    picker.QueuePath("/sdcard/DCIM/clip.mp4");
    driver.RunFrame();
    // The url is the path behind "file:/": a leading slash in the path gives two slashes, and
    // relative.mp4 below gives file:/relative.mp4.
    EXPECT_EQ(player->url(), "file://sdcard/DCIM/clip.mp4");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(manager->errorText->text, "file://sdcard/DCIM/clip.mp4");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Image path: /sdcard/DCIM/clip.mp4"}));

    EXPECT_EQ(manager->GetVideoFromGallery(), std::nullopt);
    picker.QueuePath("relative.mp4");
    driver.RunFrame();
    EXPECT_EQ(manager->errorText->text, "file:/relative.mp4");
    EXPECT_EQ(player->url(), "file://sdcard/DCIM/clip.mp4");
}

class ContentVideoTest : public NewImageManagerTest {
protected:
    // Builds an element whose set-up has not run yet, so the caller must run a frame. The source,
    // the child player and the highlight are in place before that, since set-up uses them; the
    // highlight starts hidden so that its activation can be seen.
    elements::ContentVideo* AddVideoElement(const char* name, engine::SceneObject*& highlight) {
        engine::SceneObject* element = driver.canvas().CreateChild(name);
        auto* video = element->AddComponent<elements::ContentVideo>();
        video->videoSource = manager;
        element->CreateChild("screen")->AddComponent<video::HeadlessVideoPlayer>();
        highlight = driver.canvas().CreateChild(std::string(name) + " highlight");
        highlight->SetActive(false);
        video->highlights.push_back(highlight);
        return video;
    }
};

TEST_F(ContentVideoTest, SetupFindsThePlayerAsksForAVideoAndPlaysThePick) {
    engine::SceneObject* firstHighlight = nullptr;
    engine::SceneObject* secondHighlight = nullptr;
    auto* first = AddVideoElement("first", firstHighlight);
    driver.RunFrame();
    ASSERT_NE(first->player, nullptr);
    EXPECT_EQ(elements::ContentVideo::Instance(), first);
    EXPECT_TRUE(firstHighlight->activeSelf());
    EXPECT_TRUE(picker.IsMediaPickerBusy());
    picker.QueuePath("/sdcard/a.mp4");
    driver.RunFrame();
    EXPECT_EQ(first->player->url(), "file://sdcard/a.mp4");
    EXPECT_TRUE(first->player->isPlaying());

    auto* second = AddVideoElement("second", secondHighlight);
    driver.RunFrame();
    EXPECT_EQ(elements::ContentVideo::Instance(), second);
    EXPECT_FALSE(firstHighlight->activeSelf());
    EXPECT_TRUE(secondHighlight->activeSelf());
    EXPECT_EQ(picker.requests().size(), 2u);

    log.lines.clear();
    // A press is logged but does not make first current again, so the highlight stays with second.
    first->OnPointerDown(ui::PointerEventData{});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Mouse"}));
    EXPECT_EQ(elements::ContentVideo::Instance(), second);
    EXPECT_FALSE(firstHighlight->activeSelf());
}

TEST_F(ContentVideoTest, SetupWhilePickOpenKeepsThePlayerWithoutUrl) {
    // This pick is left unanswered, which keeps the picker busy: the element's set-up then adds no
    // request, so the count stays at one and the player gets no url.
    manager->GetTextureFromGallery();
    engine::SceneObject* highlight = nullptr;
    auto* element = AddVideoElement("video", highlight);
    driver.RunFrame();
    EXPECT_EQ(picker.requests().size(), 1u);
    ASSERT_NE(element->player, nullptr);
    EXPECT_EQ(element->player->url(), "");
    EXPECT_FALSE(element->player->isPlaying());

    element->gameObject().transform().anchoredPosition = {12, -7};
    element->gameObject().transform().localScale = {2, 3, 1};
    // The position comes from anchoredPosition, and after the call localPosition holds it too.
    EXPECT_EQ(element->GetMetadataPosition(), (engine::Vector2{12, -7}));
    EXPECT_EQ(element->localPosition, (engine::Vector2{12, -7}));
    EXPECT_EQ(element->GetMetadataSize(), (engine::Vector3{2, 3, 1}));
}

}  // namespace
}  // namespace arcon::media
