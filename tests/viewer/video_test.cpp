#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "layouts/construction_area.h"
#include "viewer/content_renderer.h"
#include "viewer/video_reader.h"
#include "viewer/viewer.h"
#include "viewer/viewer_scenes.h"

namespace arcon::viewer {
namespace {

using testing::Pose;
using testing::Solid;
using testing::TexturedPicture;
using testing::WarpedInto;

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::UniqueTemporaryFolder("arcon_viewer_video_"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// Which of blue, green and red is strongest.
int Dominant(cv::Vec3b bgr) {
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (bgr[c] > bgr[best]) best = c;
    return best;
}

TEST_F(VideoTest, WritesAnMp4WhoseFramesShowTheSlideshowChanging) {
    ViewContent content;
    content.targetName = "slides";
    content.targetPicture = TexturedPicture({640, 480}, 21);
    ViewElement show;
    show.kind = layouts::ElementKind::Slideshow;
    show.scale = 2;
    show.pictures = {Solid({64, 64}, {0, 0, 255}), Solid({64, 64}, {0, 255, 0}),
                     Solid({64, 64}, {255, 0, 0})};
    content.elements.push_back(show);

    // One picture a second: frame i is i seconds in, so 0, 7 and 15 show each slide fully faded in.
    const cv::Size size(640, 480);
    const cv::Matx33d truth = Pose(content.targetPicture.size(), size, 8, 15, 0.8);
    const std::string input = (dir_ / "input.mp4").string();
    {
        auto writer = Mp4Writer::Open(input, size, 1);
        ASSERT_TRUE(writer) << writer.error().message;
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE((*writer)->Write(WarpedInto(content.targetPicture, truth, size, 4)));
        ASSERT_TRUE((*writer)->Finish());
    }

    const std::string output = (dir_ / "shown.mp4").string();
    auto reader = VideoReader::OpenFile(input);
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_NEAR((*reader)->frameRate(), 1, 1e-6);
    auto writer = Mp4Writer::Open(output, (*reader)->size(), (*reader)->frameRate());
    ASSERT_TRUE(writer) << writer.error().message;
    Viewer viewer(std::move(content));
    cv::Point2f centre;
    int frames = 0;
    for (;;) {
        auto next = (*reader)->Next();
        ASSERT_TRUE(next) << next.error().message;
        if (!*next) break;
        const FrameReport r = viewer.Process((*next)->picture, (*next)->seconds);
        ASSERT_TRUE(r.found) << "frame " << frames;
        EXPECT_NEAR((*next)->seconds, frames, 1e-6);
        centre = (r.drawn[0].quad[0] + r.drawn[0].quad[2]) * 0.5f;
        ASSERT_TRUE((*writer)->Write((*next)->picture));
        ++frames;
    }
    EXPECT_EQ(frames, 16);
    ASSERT_TRUE((*writer)->Finish());
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));

    auto shown = VideoReader::OpenFile(output);
    ASSERT_TRUE(shown) << shown.error().message;
    std::vector<int> dominant;
    for (;;) {
        auto next = (*shown)->Next();
        ASSERT_TRUE(next);
        if (!*next) break;
        dominant.push_back(Dominant((*next)->picture.at<cv::Vec3b>(cv::Point(centre))));
    }
    ASSERT_EQ(dominant.size(), 16u);
    // Red first, then green (the first fade out advanced it), then blue.
    EXPECT_EQ(dominant[0], 2);
    EXPECT_EQ(dominant[7], 1);
    EXPECT_EQ(dominant[15], 0);
}

// A video element shows its clip's picture of the moment, looping, and a placeholder when the clip is gone.
TEST_F(VideoTest, VideoElementShowsTheClipsCurrentPictureOrAPlaceholder) {
    // Ten pictures a second: red for the first half second, blue for the second.
    const std::filesystem::path clip = dir_ / "clip.mp4";
    {
        auto writer = Mp4Writer::Open(clip.string(), {64, 48}, 10);
        ASSERT_TRUE(writer) << writer.error().message;
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(
                (*writer)->Write(Solid({64, 48}, i < 5 ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 0, 0))));
        ASSERT_TRUE((*writer)->Finish());
    }
    ViewContent content;
    content.targetPicture = Solid({1000, 1000}, {0, 0, 0});
    ViewElement video;
    video.video = true;
    video.videoFile = clip;
    video.size = layouts::kVideoElementSize;
    video.position = {200, -100};
    video.scale = 2;
    content.elements.push_back(video);
    video.videoFile = dir_ / "gone.mp4";
    video.position = {-200, 200};
    content.elements.push_back(video);
    ContentRenderer renderer(content);

    // The area's centre is the picture's; y goes down in the picture.
    const cv::Point clipCentre(700, 600);
    // Inside the placeholder's frame, away from its caption.
    const cv::Point placeholderFill(300 - 140, 300 - 100);
    struct Case {
        double seconds;
        int colour;  // the dominant channel at the clip's centre
    };
    // Forward, past the end (looped), and back in time.
    for (const Case& c : {Case{0, 2}, Case{0.75, 0}, Case{1.25, 2}, Case{1.65, 0}, Case{0.1, 2}}) {
        SCOPED_TRACE(c.seconds);
        cv::Mat frame = Solid({1000, 1000}, {0, 0, 0});
        const std::vector<DrawnElement> drawn = renderer.Draw(frame, cv::Matx33d::eye(), c.seconds);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_TRUE(drawn[0].video);
        // The box is the video's 4:3 one, scaled.
        EXPECT_NEAR(drawn[0].quad[1].x - drawn[0].quad[0].x, 320, 0.5);
        EXPECT_NEAR(drawn[0].quad[3].y - drawn[0].quad[0].y, 240, 0.5);
        EXPECT_EQ(Dominant(frame.at<cv::Vec3b>(clipCentre)), c.colour);
        EXPECT_GT(frame.at<cv::Vec3b>(clipCentre)[c.colour], 200);
        const cv::Vec3b fill = frame.at<cv::Vec3b>(placeholderFill);
        EXPECT_GT(fill[0], 200);
        EXPECT_GT(fill[1], 200);
        EXPECT_GT(fill[2], 200);
    }
}

TEST_F(VideoTest, UnreadableInputsAreErrors) {
    EXPECT_FALSE(VideoReader::OpenFile((dir_ / "missing.mp4").string()));
    const std::filesystem::path junk = dir_ / "junk.mp4";
    { std::ofstream(junk) << "not a video at all"; }
    EXPECT_FALSE(VideoReader::OpenFile(junk.string()));
    // A writer dropped before it finished leaves no file behind.
    const std::string dropped = (dir_ / "dropped.mp4").string();
    {
        auto w = Mp4Writer::Open(dropped, {64, 48}, 5);
        ASSERT_TRUE(w);
        ASSERT_TRUE((*w)->Write(Solid({64, 48}, {0, 0, 0})));
    }
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_FALSE(std::filesystem::exists(dropped + ".part"));
}

}  // namespace
}  // namespace arcon::viewer
