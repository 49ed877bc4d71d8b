/*
 * Drives LiveViewer through video files and a camera path that does not open, with a fixture that
 * keeps a target picture and its clips in a temporary folder. The viewer works on a thread of its
 * own while the test thread polls it, so the checks on progress, picture and status follow an
 * Await on frame counts, on a picture or on ended(). Leaving a scope destroys the viewer, and the
 * last case times exactly that.
 */
#include "viewer/live_viewer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/graphics/png_codec.h"
#include "viewer/video_reader.h"
#include "viewer/viewer_scenes.h"

namespace arcon::viewer {
namespace {

using testing::Pose;
using testing::TexturedPicture;
using testing::WarpedInto;

class LiveViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::UniqueTemporaryFolder("arcon_live_viewer_");
        target_ = TexturedPicture({640, 480}, 5);
        cv::Mat rgb;
        cv::cvtColor(target_, rgb, cv::COLOR_BGR2RGB);
        // The encoder takes a plain run of bytes, here 640 * 480 * 3 = 921600. That holds because
        // cvtColor allocates a fresh matrix without gaps between its rows.
        auto png = graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3,
                                       graphics::RowOrder::TopFirst);
        ASSERT_TRUE(png);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a viewer opens it.
        std::ofstream(dir_ / "target.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        construction_.targetPicture = dir_ / "target.png";
        layouts::ConstructionElement vk;
        vk.kind = layouts::ElementKind::Vk;
        vk.position = {-200, 150};
        construction_.elements.push_back(vk);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Five frames of the print, with a red top row and a blue bottom row to tell the row order by.
    std::string Clip() {
        const std::string path = (dir_ / "print.mp4").string();
        const cv::Size size(320, 240);
        auto writer = Mp4Writer::Open(path, size, 10);
        EXPECT_TRUE(writer);
        // ASSERT macros need a void function, so this one records the failure with EXPECT and
        // leaves by hand before the writer is dereferenced.
        if (!writer) return path;
        for (int i = 0; i < 5; ++i) {
            cv::Mat frame = WarpedInto(target_, Pose(target_.size(), size, 5, 10, 0.7), size, 3);
            frame.rowRange(0, 8).setTo(cv::Scalar(0, 0, 255));
            frame.rowRange(232, 240).setTo(cv::Scalar(255, 0, 0));
            EXPECT_TRUE((*writer)->Write(frame));
        }
        // The clip exists under its name once Finish has succeeded; a writer dropped earlier
        // leaves no file.
        EXPECT_TRUE((*writer)->Finish());
        return path;
    }

    // Waits for the viewer's thread, which works at its own pace, with a generous bound.
    template <typename Done>
    static bool Await(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tried before the clock, so one that already holds passes without
        // waiting.
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::filesystem::path dir_;
    cv::Mat target_;
    layouts::Construction construction_;
};

TEST_F(LiveViewerTest, DrawsEveryFrameOfAFileAndStartsItAgainAtItsEnd) {
    LiveViewer live(construction_, layouts::LiveInput::VideoFile, Clip(), LiveViewer::Pace::AsFastAsPossible);
    // More frames than the clip has: it started again.
    ASSERT_TRUE(Await([&] { return live.framesDrawn() >= 12 || live.ended(); })) << live.Status();
    // The wait also stops when the viewer ends, so a failure shows at once instead of after 20
    // seconds; this line tells the two outcomes apart.
    EXPECT_FALSE(live.ended()) << live.Status();
    EXPECT_GE(live.framesWithTarget(), 10);
    EXPECT_EQ(live.Status(), "print.mp4: цель в кадре");

    std::shared_ptr<graphics::Texture> picture;
    ASSERT_TRUE(Await([&] { return (picture = live.TakePicture()) != nullptr; }));
    ASSERT_EQ(picture->width(), 320);
    ASSERT_EQ(picture->height(), 240);
    // RGBA, the bottom row first as the engine keeps pictures.
    const graphics::Color32 first = picture->GetPixel(2, 2);
    // Row 237 counted from the bottom is frame row 2, inside the red band of rows 0 to 7. Row 2 is
    // frame row 237, inside the blue band. The limits are loose because video compression shifts
    // colours.
    const graphics::Color32 last = picture->GetPixel(2, 237);
    EXPECT_GT(first.b, 180);
    EXPECT_LT(first.r, 80);
    EXPECT_GT(last.r, 180);
    EXPECT_LT(last.b, 80);
    EXPECT_EQ(first.a, 255);
}

TEST_F(LiveViewerTest, WhatCannotBeShownIsSaidAndEndsTheThread) {
    {
        LiveViewer live(construction_, layouts::LiveInput::VideoFile, (dir_ / "gone.mp4").string());
        ASSERT_TRUE(Await([&] { return live.ended(); }));
        EXPECT_TRUE(live.Status().starts_with("gone.mp4: видео не открылось")) << live.Status();
        EXPECT_EQ(live.TakePicture(), nullptr);
    }
    {
        LiveViewer live(construction_, layouts::LiveInput::Camera, (dir_ / "no-camera").string());
        ASSERT_TRUE(Await([&] { return live.ended(); }));
        EXPECT_NE(live.Status().find("камера не открылась"), std::string::npos) << live.Status();
    }
    {
        // A copy, so the fixture's construction stays whole for the last case.
        layouts::Construction broken = construction_;
        broken.targetPicture = dir_ / "missing.png";
        LiveViewer live(broken, layouts::LiveInput::VideoFile, Clip());
        ASSERT_TRUE(Await([&] { return live.ended(); }));
        EXPECT_NE(live.Status().find("конструкцию не показать"), std::string::npos) << live.Status();
    }
    // Dropped while it plays a file at the file's rate: it stops at once.
    const auto before = std::chrono::steady_clock::now();
    { LiveViewer live(construction_, layouts::LiveInput::VideoFile, Clip()); }
    // The measured time also covers writing the clip, so the bound is wider than stopping alone
    // needs.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace arcon::viewer
