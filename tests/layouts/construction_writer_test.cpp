/*
 * Checks that a construction survives the ways it can be stored: written to JSON and parsed back,
 * or opened on a constructor screen, captured from it, saved and loaded again. The fixture holds
 * real pictures in a temporary folder, a scripted gallery picker and a screen on a headless
 * driver. Full supplies the richest sample, Open puts a construction on the screen, and ExpectSame
 * compares the results. The last tests cover pictures picked by clicks and the cases that must be
 * refused.
 */
#include "layouts/construction_writer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_constructor.h"
#include "layouts/construction_opener.h"
#include "layouts/pick_recorder.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/graphics/png_codec.h"
#include "platform/headless/headless_driver.h"

namespace arcon::layouts {
namespace {

// Floats are compared exactly, so writing and capturing must give back the very same values, not
// close ones. A failed ASSERT leaves this helper but not the calling test.
void ExpectSame(const Construction& a, const Construction& b) {
    EXPECT_EQ(a.targetPicture, b.targetPicture);
    EXPECT_EQ(a.targetName, b.targetName);
    EXPECT_EQ(a.singlePicture, b.singlePicture);
    EXPECT_EQ(a.slides, b.slides);
    // Stops before the loop, which indexes b by the size of a.
    ASSERT_EQ(a.elements.size(), b.elements.size());
    for (size_t i = 0; i < a.elements.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        const ConstructionElement& x = a.elements[i];
        const ConstructionElement& y = b.elements[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.link, y.link);
        EXPECT_EQ(x.text, y.text);
        EXPECT_EQ(x.position.x, y.position.x);
        EXPECT_EQ(x.position.y, y.position.y);
        EXPECT_EQ(x.scale, y.scale);
        EXPECT_EQ(x.rotation, y.rotation);
    }
    // Both must agree on having a video before either one is read.
    ASSERT_EQ(a.video.has_value(), b.video.has_value());
    if (a.video) {
        EXPECT_EQ(a.video->file, b.video->file);
        EXPECT_EQ(a.video->position.x, b.video->position.x);
        EXPECT_EQ(a.video->position.y, b.video->position.y);
        EXPECT_EQ(a.video->scale, b.video->scale);
        EXPECT_EQ(a.video->rotation, b.video->rotation);
    }
}

ConstructionElement Element(ElementKind kind, engine::Vector2 position, float scale = 1, float rotation = 0) {
    ConstructionElement e;
    e.kind = kind;
    e.position = position;
    e.scale = scale;
    e.rotation = rotation;
    return e;
}

class ConstructionWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = engine::DebugLog::SetSink([](std::string_view) {});
        // The package is static and outlives a test, so it is emptied to keep one test's content
        // out of the next.
        content::ContentConstructor::contentPackage = {};
        dir = std::filesystem::temp_directory_path() /
              ("arcon-writer-" + crypto::ToHex(crypto::RandomBytes(6)));
        // "saved" and "pictures" are siblings, so a file written into the first has to go up a
        // level to reach the second.
        std::filesystem::create_directories(dir / "saved");
        std::filesystem::create_directories(dir / "pictures");
        for (const char* name :
             {"pictures/lake.png", "pictures/flower.png", "pictures/a.png", "pictures/b.png"})
            Picture(dir / name);
        // Textures are named after the file without its extension: "lake.png" gives "lake", which
        // the recorder test expects as the target's name.
        picker.SetTextureNames(gallery::HeadlessGalleryPicker::TextureNames::FileStem);
        screen = ConstructorScreen::Build(driver.canvas(), {});
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        engine::DebugLog::SetSink(std::move(previous));
    }
    static void Picture(const std::filesystem::path& path) {
        // A plain 32 by 16 image with 3 bytes per pixel, 1536 bytes in all. It has to be a real
        // PNG because these tests load pictures into the screen.
        std::vector<uint8_t> pixels(32 * 16 * 3, 90);
        auto png = graphics::EncodePng(pixels, 32, 16, 3, graphics::RowOrder::TopFirst);
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    // A construction with every kind of field: pictures, links, a text, turned and scaled elements.
    Construction Full() const {
        Construction c;
        c.targetPicture = (dir / "pictures/lake.png").lexically_normal();
        // The quotes here, and the line break and backslash in the text below, must be escaped in
        // JSON and come back unchanged.
        c.targetName = "Горное \"озеро\"";
        c.singlePicture = (dir / "pictures/flower.png").lexically_normal();
        c.slides = {(dir / "pictures/b.png").lexically_normal(), (dir / "pictures/a.png").lexically_normal()};
        ConstructionElement single = Element(ElementKind::Single, {-250, 250}, 1.5f, -10);
        single.link = "https://example.org/цветок";
        ConstructionElement vk = Element(ElementKind::Vk, {12, -40}, 0.8f, 170);
        vk.link = "https://vk.com/ozero";
        ConstructionElement text = Element(ElementKind::Text, {150, -150.5f}, 1.25f, 5);
        text.text = "Добро пожаловать!\nЭкскурсии \\ каждый день.";
        // The order matters, as ExpectSame compares elements by index. The turn of -90 must come
        // back as -90, although 270 would look the same on screen.
        c.elements = {single, Element(ElementKind::Slideshow, {200, 220}, 2), vk, text,
                      Element(ElementKind::Basket, {-400, 300}, 0.5f, -90)};
        // The clip need not exist for the file to keep it.
        c.video = ConstructionVideo{(dir / "clips/intro.mp4").lexically_normal(), {-100, -300.5f}, 1.25f, 15};
        return c;
    }
    // Loads through the driver-neutral opener, running frames until it is done.
    Result<void> Open(const Construction& c) {
        auto* opener = driver.canvas().CreateChild("Opener")->AddComponent<ConstructionOpener>();
        // Empty until the callback runs, which keeps "not finished yet" apart from "finished with
        // an error".
        std::optional<Result<void>> done;
        EXPECT_TRUE(opener->Open(screen, c, [&done](Result<void> r) { done = std::move(r); }));
        EXPECT_FALSE(opener->Open(screen, c, nullptr));  // one load at a time
        // The bound turns a load that never ends into a failed result instead of a hang.
        driver.RunUntil([&] { return done.has_value(); }, 2000);
        if (!done) return Fail(ErrorCode::Internal, "the opener did not finish");
        return *done;
    }

    engine::DebugLog::Sink previous;
    std::filesystem::path dir;
    gallery::HeadlessGalleryPicker picker;
    // Members are destroyed in reverse order, so the screen goes before the driver whose canvas it
    // was built on, and the driver before the picker.
    headless::HeadlessDriver driver;
    ConstructorScreen screen;
};

TEST_F(ConstructionWriterTest, WrittenFileReadsBackIdenticallyWithRelativePaths) {
    Construction c = Full();
    // A picture outside the file's folder is reached with "..".
    const std::filesystem::path folder = dir / "saved";
    const std::string text = WriteConstruction(c, folder);
    // From dir/saved, the picture dir/pictures/lake.png is "../pictures/lake.png"; parsing against
    // the same folder joins and normalizes it back.
    EXPECT_NE(text.find("\"picture\": \"../pictures/lake.png\""), std::string::npos) << text;
    // The folder's absolute path must not appear anywhere in the text.
    EXPECT_EQ(text.find(dir.string()), std::string::npos) << text;
    auto read = ParseConstruction(text, folder);
    ASSERT_TRUE(read) << read.error().message << "\n" << text;
    ExpectSame(*read, c);

    // No name, no elements, no pictures beyond the target.
    Construction bare;
    bare.targetPicture = c.targetPicture;
    auto bareRead = ParseConstruction(WriteConstruction(bare, dir), dir);
    ASSERT_TRUE(bareRead) << bareRead.error().message;
    ExpectSame(*bareRead, bare);
}

TEST_F(ConstructionWriterTest, ScreenLoadedByTheOpenerSavesTheSameConstruction) {
    const Construction c = Full();
    auto opened = Open(c);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(screen.nameLabel->text, c.targetName);

    // Reads the construction back from the screen alone; c serves just for comparison.
    auto captured = CaptureConstruction(screen);
    ASSERT_TRUE(captured) << captured.error().message;
    ExpectSame(*captured, c);

    const std::filesystem::path file = dir / "saved" / "c.json";
    ASSERT_TRUE(SaveConstruction(*captured, file));
    auto loaded = LoadConstruction(file);
    ASSERT_TRUE(loaded) << loaded.error().message;
    ExpectSame(*loaded, c);

    // A moved element is saved where it now stands, and on top of the others when placed again.
    screen.Template(ElementKind::Vk).object->transform().anchoredPosition = {-12.3456f, 99};
    // Vk was third of the five elements. Placing it again moves it to the end of the list and
    // keeps the position set above.
    screen.PlaceElement(ElementKind::Vk);
    auto moved = CaptureConstruction(screen);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->elements.back().kind, ElementKind::Vk);
    // Capture rounds positions to three decimals: -12.3456 becomes -12.346.
    EXPECT_FLOAT_EQ(moved->elements.back().position.x, -12.346f);
}

TEST_F(ConstructionWriterTest, PicksThroughTheRecorderAreSavedWithTheirFiles) {
    // Created before the first click and alive to the end, though no later line calls it: the
    // picks below happen while it exists.
    PickRecorder recorder;
    driver.RunFrame();
    const std::filesystem::path target = dir / "pictures/lake.png";
    // The path is queued before the click so that the picker has an answer ready when the button
    // asks; the frames that follow let the pick finish before the next one is queued.
    picker.QueuePath(target.string());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.pickTargetButton));
    driver.RunFrames(2);
    picker.QueuePath((dir / "pictures/a.png").string());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.pickSlideButton));
    driver.RunFrames(2);
    screen.PlaceElement(ElementKind::Slideshow);

    auto captured = CaptureConstruction(screen);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->targetPicture, target);
    EXPECT_EQ(captured->targetName, "lake");
    ASSERT_EQ(captured->slides.size(), 1u);
    EXPECT_EQ(captured->slides[0], dir / "pictures/a.png");
    EXPECT_FALSE(captured->singlePicture);
}

TEST_F(ConstructionWriterTest, WhatCannotBeSavedIsRefusedAndTheFileKept) {
    driver.RunFrame();
    auto none = CaptureConstruction(screen);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("нет целевой картинки"), std::string::npos) << none.error().message;

    Construction c;
    c.targetPicture = dir / "pictures/lake.png";
    c.elements = {Element(ElementKind::Vk, {0, 0})};
    ASSERT_TRUE(Open(c));
    screen.PlaceElement(ElementKind::Single);  // without a picture
    auto noPicture = CaptureConstruction(screen);
    ASSERT_FALSE(noPicture);
    EXPECT_NE(noPicture.error().message.find("у элемента-картинки нет картинки"), std::string::npos);
    // Hides the element without a picture, so that the next refusal can come from the position of
    // Vk alone.
    screen.Template(ElementKind::Single).object->SetActive(false);
    // 620 lies beyond the limit of 500 that the parser sets for a coordinate.
    screen.Template(ElementKind::Vk).object->transform().anchoredPosition = {620, 0};
    auto outside = CaptureConstruction(screen);
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().message.find("за пределами области конструкции"), std::string::npos);

    // A picture that has gone since it was picked: the file on disk stays as it was.
    const std::filesystem::path file = dir / "saved" / "c.json";
    // Known content that must still be there after the refused save.
    ASSERT_TRUE(fs::WriteText(file, "old"));
    Construction gone = c;
    // This file was never created, so the save has to fail on target.picture before it touches the
    // existing file.
    gone.targetPicture = dir / "pictures/gone.png";
    auto saved = SaveConstruction(gone, file);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("target.picture"), std::string::npos) << saved.error().message;
    EXPECT_EQ(*fs::ReadText(file), "old");
    // Here the construction itself is valid and just the folder is absent: saving does not create
    // it but reports failure.
    auto noFolder = SaveConstruction(c, dir / "missing" / "c.json");
    EXPECT_FALSE(noFolder);
}

}  // namespace
}  // namespace arcon::layouts
