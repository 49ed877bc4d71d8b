/*
 * Checks how picked gallery pictures reach the target, the content and the slide show of an
 * ImageManager. A test calls GetTargetImage or GetTargetImageSlide to open a request, then Answer
 * queues a file or a cancel and runs one frame, after which the manager's fields, the widgets, the
 * picker's records and the log are examined. The test pictures are told apart by width: 8 for
 * red.png and 4 for blue.png. SlidePickTest adds a slide show that already holds template
 * pictures.
 */
#include "media/image_manager.h"

#include <regex>

#include <gtest/gtest.h>

#include "content/new_content_constructor.h"
#include "elements/content_slide_show.h"
#include "media/new_image_manager.h"
#include "media_test_support.h"
#include "platform/graphics/sprite.h"

namespace arcon::media {
namespace {

class ImageManagerTest : public testing::GalleryTest {
protected:
    // Connects the widgets before running the first frame, so they are in place when the manager
    // sets itself up. The preview is not connected to the manager; slide picks receive it as an
    // argument.
    ImageManagerTest() {
        engine::SceneObject* screen = driver.canvas().CreateChild("screen");
        manager = screen->AddComponent<ImageManager>();
        manager->targetContainer = screen->CreateChild("target")->AddComponent<ui::Image>();
        manager->contentContainer = screen->CreateChild("content")->AddComponent<ui::Image>();
        manager->nameInput = screen->CreateChild("name")->AddComponent<ui::InputField>();
        preview = screen->CreateChild("preview")->AddComponent<ui::Image>();
        driver.RunFrame();
    }

    // Picks the path (or cancels) through the operation and lets the gallery answer.
    void Answer(const char* name) {
        // Call this after a request has been opened. Queuing alone delivers nothing; the frame
        // that follows hands the result to the manager.
        if (name != nullptr) {
            picker.QueuePath(Path(name));
        } else {
            picker.QueueCancel();
        }
        driver.RunFrame();
    }

    ImageManager* manager = nullptr;
    ui::Image* preview = nullptr;
};

// regex_match needs the whole string to fit, so "Target100" to "Target999" pass while "Target099"
// and "Target1000" do not.
bool IsFallbackName(const std::string& name) {
    return std::regex_match(name, std::regex("Target[1-9][0-9][0-9]"));
}

// No picture has been picked yet, so the fallback name must come from the setup in the first
// frame.
TEST_F(ImageManagerTest, SetupNamesTheTargetAndBecomesTheInstance) {
    EXPECT_EQ(ImageManager::instance.Get(), manager);
    EXPECT_TRUE(IsFallbackName(manager->nameInput->text())) << manager->nameInput->text();
}

// The picker gives its textures no name unless told to, which leads to the fallback name. The test
// also checks the arguments passed to the picker and the first log line.
TEST_F(ImageManagerTest, TargetPickWithoutNamesFallsBackToTargetAndThreeDigits) {
    auto* constructor =
        driver.canvas().CreateChild("constructor")->AddComponent<content::NewContentConstructor>();
    // Lets the new constructor object run its first frame before the flag is set, so that its own
    // setup cannot be what clears it.
    driver.RunFrame();
    // Set to true so that the check further down can show that the pick resets it.
    constructor->deceptionDone = true;

    manager->GetTargetImage(true);
    EXPECT_EQ(manager->permission, gallery::Permission::Granted);
    ASSERT_EQ(picker.requests().size(), 1u);
    EXPECT_EQ(picker.requests()[0].title, "Выберите изображение");
    EXPECT_EQ(picker.requests()[0].mime, "image/");
    EXPECT_EQ(picker.requests()[0].maxSize, -1);
    Answer("red.png");

    ASSERT_NE(manager->savedTargetImage, nullptr);
    EXPECT_EQ(manager->savedTargetImage->width(), 8);
    EXPECT_TRUE(manager->savedTargetImage->isReadable());
    ASSERT_NE(manager->targetContainer->sprite, nullptr);
    // The sprite must show the very texture that was saved, not a second copy of it.
    EXPECT_EQ(manager->targetContainer->sprite->texture(), manager->savedTargetImage);
    EXPECT_TRUE(manager->targetContainer->preserveAspect);
    EXPECT_TRUE(IsFallbackName(manager->nameInput->text()));
    EXPECT_EQ(manager->targetName, manager->nameInput->text());
    EXPECT_FALSE(constructor->deceptionDone);
    ASSERT_EQ(picker.loads().size(), 1u);
    const auto& load = picker.loads()[0];
    EXPECT_EQ(load.maxSize, -1);
    EXPECT_EQ(load.readability, graphics::Readability::Readable);
    EXPECT_EQ(load.mipmaps, gallery::GenerateMipmaps::Yes);
    EXPECT_EQ(load.linearColorSpace, gallery::LinearColorSpace::No);
    EXPECT_EQ(log.lines.front(), "Image path: " + Path("red.png"));
}

// With names taken from the file stem, "blue.png" yields "blue", which replaces the fallback name
// in both the input field and targetName.
TEST_F(ImageManagerTest, TargetPickTakesTheTextureName) {
    picker.SetTextureNames(gallery::HeadlessGalleryPicker::TextureNames::FileStem);
    manager->GetTargetImage(true);
    Answer("blue.png");
    EXPECT_EQ(manager->nameInput->text(), "blue");
    EXPECT_EQ(manager->targetName, "blue");
}

// A later content pick replaces the earlier one, and content picks leave the target picture alone.
TEST_F(ImageManagerTest, ContentPickTwiceKeepsTheSecond) {
    manager->GetTargetImage(false);
    Answer("red.png");
    auto first = manager->savedContentImage;
    manager->GetTargetImage(false);
    Answer("blue.png");
    ASSERT_NE(manager->savedContentImage, nullptr);
    EXPECT_NE(manager->savedContentImage, first);
    EXPECT_EQ(manager->savedContentImage->width(), 4);
    EXPECT_EQ(manager->contentContainer->sprite->texture(), manager->savedContentImage);
    EXPECT_EQ(manager->savedTargetImage, nullptr);
}

// While one request is open, further ones are dropped without a request, a log line or a stored
// picture. The open one still delivers to the target it was made for.
TEST_F(ImageManagerTest, BusyPickerDropsTheRequestSilently) {
    manager->GetTargetImage(true);
    const size_t linesBefore = log.lines.size();
    manager->GetTargetImage(false);
    manager->GetTargetImageSlide(preview);
    EXPECT_EQ(picker.requests().size(), 1u);
    EXPECT_EQ(log.lines.size(), linesBefore);
    Answer("red.png");
    EXPECT_NE(manager->savedTargetImage, nullptr);
    EXPECT_EQ(manager->savedContentImage, nullptr);
    EXPECT_TRUE(manager->savedSlideShowContentImage.empty());
}

// Log lines are counted across all steps: the cancel writes one with an empty path, the two
// permission answers write none, and the broken file writes its path and an error, three in total.
TEST_F(ImageManagerTest, CancelRefusalAndBrokenFilesChangeNothing) {
    const std::string nameBefore = manager->nameInput->text();
    manager->GetTargetImage(true);
    Answer(nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Image path: "}));

    // Permission answers are queued before the call, because the manager's permission field is
    // read right after it without a frame in between.
    picker.QueueShouldAsk();
    manager->GetTargetImage(true);
    EXPECT_EQ(manager->permission, gallery::Permission::ShouldAsk);
    picker.QueueRefusal();
    manager->GetTargetImage(true);
    EXPECT_EQ(manager->permission, gallery::Permission::Refused);
    // Gives a late result of the two refused requests the chance to show up before the next pick.
    driver.RunFrame();

    manager->GetTargetImage(true);
    Answer("broken.png");
    EXPECT_EQ(log.lines.back(), "Couldn't load texture from " + Path("broken.png"));
    EXPECT_EQ(manager->savedTargetImage, nullptr);
    EXPECT_EQ(manager->targetContainer->sprite, nullptr);
    EXPECT_EQ(manager->nameInput->text(), nameBefore);
    EXPECT_EQ(log.lines.size(), 3u);
}

// Starts with three template pictures in the slide show, so that tests can see whether the first
// pick removes them.
class SlidePickTest : public ImageManagerTest {
protected:
    SlidePickTest() {
        slideShow = driver.canvas().CreateChild("slideshow")->AddComponent<elements::ContentSlideShow>();
        // All three sprites share this one 2 x 2 texture, a width that neither red.png nor
        // blue.png has.
        auto templatePicture = std::make_shared<graphics::Texture>(2, 2);
        for (int i = 0; i < 3; ++i) {
            slideShow->spriteList.push_back(NewImageManager::LoadSpriteFromTexture(templatePicture));
        }
        manager->slideShowContent = slideShow;
        driver.RunFrame();
    }
    void AddDisplays(int count) {
        for (int i = 0; i < count; ++i) {
            manager->slideDisplay.push_back(driver.canvas().CreateChild("slide")->AddComponent<ui::Image>());
        }
    }
    elements::ContentSlideShow* slideShow = nullptr;
};

// The first pick leaves 1 sprite, not 3 + 1 = 4, and the second is appended to make 2. Display i
// shows slide i, and the preview shows the latest pick.
TEST_F(SlidePickTest, FirstPickEmptiesTheTemplatePicturesAndDisplaysFollowPickOrder) {
    AddDisplays(3);
    manager->GetTargetImageSlide(preview);
    Answer("red.png");
    ASSERT_EQ(slideShow->spriteList.size(), 1u);
    manager->GetTargetImageSlide(preview);
    Answer("blue.png");

    ASSERT_EQ(slideShow->spriteList.size(), 2u);
    ASSERT_EQ(manager->savedSlideShowContentImage.size(), 2u);
    EXPECT_EQ(slideShow->spriteList[0]->texture(), manager->savedSlideShowContentImage[0]);
    EXPECT_EQ(slideShow->spriteList[1]->texture(), manager->savedSlideShowContentImage[1]);
    EXPECT_EQ(manager->savedSlideShowContentImage[0]->width(), 8);
    // Slides are loaded as not readable, unlike the target picture, which has to stay readable.
    EXPECT_FALSE(manager->savedSlideShowContentImage[0]->isReadable());
    EXPECT_EQ(manager->slideDisplay[0]->sprite, slideShow->spriteList[0]);
    EXPECT_EQ(manager->slideDisplay[1]->sprite, slideShow->spriteList[1]);
    // Two picks fill two of the three displays, and the last stays empty.
    EXPECT_EQ(manager->slideDisplay[2]->sprite, nullptr);
    EXPECT_EQ(preview->sprite, slideShow->spriteList[1]);
    EXPECT_TRUE(preview->preserveAspect);
    EXPECT_EQ(picker.loads().back().readability, graphics::Readability::NotReadable);
}

// Three picks meet a single display: every slide is kept, the display stays on the first, and
// picking red.png twice stores it twice.
TEST_F(SlidePickTest, MoreSlidesThanDisplaysFillsOnlyTheDisplaysThatExist) {
    AddDisplays(1);
    for (const char* name : {"red.png", "blue.png", "red.png"}) {
        manager->GetTargetImageSlide(preview);
        Answer(name);
    }
    ASSERT_EQ(slideShow->spriteList.size(), 3u);
    EXPECT_EQ(manager->slideDisplay[0]->sprite, slideShow->spriteList[0]);
    EXPECT_EQ(manager->savedSlideShowContentImage.size(), 3u);
}

}  // namespace
}  // namespace arcon::media
