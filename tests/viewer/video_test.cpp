#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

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
