/*
 * Runs the headless picker under a headless frame loop and checks when answers arrive. A test
 * queues an answer, makes a request whose return value is the permission, then runs frames; the
 * callback from Record appends what it receives to delivered, so its size counts deliveries.
 * Refusals come back from the request itself and do not reach the callback.
 */
#include "platform/gallery/headless_gallery_picker.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless_driver.h"

namespace arcon::gallery {
namespace {

class HeadlessGalleryPickerTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: callbacks given to the picker write here through the
    // captured fixture pointer.
    std::vector<std::optional<std::string>> delivered;
    headless::HeadlessDriver driver;
    HeadlessGalleryPicker picker;

    MediaPickCallback Record() {
        return [this](std::optional<std::string> path) { delivered.push_back(std::move(path)); };
    }
};

TEST_F(HeadlessGalleryPickerTest, DeliversOnceOnTheNextFrameAndIsBusyUntilThen) {
    EXPECT_EQ(GalleryPicker::Current(), &picker);
    picker.QueuePath("/sdcard/a.png");
    EXPECT_EQ(picker.GetImageFromGallery(Record(), "title", "image/", -1), Permission::Granted);
    EXPECT_TRUE(picker.IsMediaPickerBusy());
    EXPECT_TRUE(delivered.empty());
    driver.RunFrame();
    EXPECT_FALSE(picker.IsMediaPickerBusy());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], "/sdcard/a.png");
    // Further frames would expose a second delivery of the same answer.
    driver.RunFrames(3);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(HeadlessGalleryPickerTest, WaitsForAnAnswerAndCancelsWithNone) {
    EXPECT_EQ(picker.GetVideoFromGallery(Record(), "t", "video/*"), Permission::Granted);
    // With nothing queued the request stays pending through both frames; the cancel queued
    // afterwards answers it on the next one.
    driver.RunFrames(2);
    EXPECT_TRUE(picker.IsMediaPickerBusy());
    picker.QueueCancel();
    driver.RunFrame();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], std::nullopt);
    ASSERT_EQ(picker.requests().size(), 1u);
    EXPECT_EQ(picker.requests()[0].media, HeadlessGalleryPicker::Request::Media::Video);
}

TEST_F(HeadlessGalleryPickerTest, RefusalAnswersAtOnceWithoutDelivery) {
    // Queued answers are used in order, one per request: the first gets Refused, the second
    // ShouldAsk.
    picker.QueueRefusal();
    picker.QueueShouldAsk();
    EXPECT_EQ(picker.GetImageFromGallery(Record(), "t", "image/", -1), Permission::Refused);
    EXPECT_EQ(picker.GetImageFromGallery(Record(), "t", "image/", -1), Permission::ShouldAsk);
    EXPECT_FALSE(picker.IsMediaPickerBusy());
    driver.RunFrames(2);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(HeadlessGalleryPickerTest, LoadOfAMissingFileGivesNone) {
    EXPECT_EQ(picker.LoadImageAtPath("/nonexistent/x.png", -1, graphics::Readability::Readable,
                                     GenerateMipmaps::Yes, LinearColorSpace::No),
              nullptr);
    // The attempt is recorded even though the load failed.
    ASSERT_EQ(picker.loads().size(), 1u);
}

}  // namespace
}  // namespace arcon::gallery
