#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "layouts/construction_file.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/png_codec.h"
#include "viewer/video_reader.h"
#include "viewer/view_content.h"

namespace arcon {
namespace {

namespace stdfs = std::filesystem;

std::string Quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

// A fresh folder with the sample pictures, in which the studio runs a script of this folder under Xvfb;
// the script fails the run when one of its checks does not hold.
class StudioEditorTest : public ::testing::Test {
protected:
    void Prepare(const std::string& name) {
        dir = stdfs::path(ARCON_BINARY_DIR) / name;
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
        ASSERT_EQ(std::system((Quoted(ARCON_PICTURES_TOOL) + " " + Quoted(dir) + " > /dev/null").c_str()), 0);
    }

    std::string Run(const std::string& script, const std::string& args = {}) {
        const stdfs::path log = dir / "studio.log";
        const std::string command = fmt::format(
            "cd {} && XDG_STATE_HOME={} ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" {} "
            "-a -s "
            "'-screen 0 1280x1024x24' {} studio --gallery {} --data {} --script {} {} > {} 2>&1",
            Quoted(dir), Quoted(dir / "state"), Quoted(ARCON_XVFB_RUN), Quoted(ARCON_EXECUTABLE), Quoted(dir),
            Quoted(dir / "data"), Quoted(stdfs::path(ARCON_STUDIO_SCRIPTS) / script), args, Quoted(log));
        const int status = std::system(command.c_str());
        auto output = fs::ReadText(log);
        EXPECT_EQ(status, 0) << (output ? *output : "no log");
        return output ? *output : std::string();
    }

    stdfs::path dir;
};

// The outline follows the selection, the scale slider changes the selected element only and its caption
// shows the value; a publish disables its control, shows the stage bar, and ends with the new target's id
// on screen and the control enabled again (all checked by the script). The saved construction keeps the
// scale on the element that was selected.
TEST_F(StudioEditorTest, SelectionDrivesTheSlidersAndAPublishShowsItsStages) {
    Prepare("studio-selection");
    const std::string output = Run("selection_publish.script");
    auto saved = layouts::LoadConstruction(dir / "construction.json");
    ASSERT_TRUE(saved) << saved.error().message << "\n" << output;
    ASSERT_EQ(saved->elements.size(), 2u);
    for (const layouts::ConstructionElement& e : saved->elements) {
        SCOPED_TRACE(static_cast<int>(e.kind));
        EXPECT_NEAR(e.scale, e.kind == layouts::ElementKind::Vk ? 4.0 : 1.0, 1e-3);
    }
}

// The preview hides the handles, outlines, inputs and panels and shows the links; leaving it shows the
// editor as it was, the selection included (checked by the script).
TEST_F(StudioEditorTest, PreviewShowsTheConstructionAloneAndLeavesTheEditorUnchanged) {
    Prepare("studio-preview");
    Run("preview.script");
}

// A landscape window puts the construction area on the left, larger, and the panels beside it; the
// construction and the selection survive turning the window both ways (all checked by the script), and
// the saved construction holds both elements with the scale given in landscape on the selected one.
TEST_F(StudioEditorTest, LandscapeWindowPutsThePanelsBesideTheConstruction) {
    Prepare("studio-landscape");
    const std::string output = Run("landscape.script");
    auto saved = layouts::LoadConstruction(dir / "construction.json");
    ASSERT_TRUE(saved) << saved.error().message << "\n" << output;
    ASSERT_EQ(saved->elements.size(), 2u);
    for (const layouts::ConstructionElement& e : saved->elements) {
        SCOPED_TRACE(static_cast<int>(e.kind));
        EXPECT_NEAR(e.scale, e.kind == layouts::ElementKind::Vk ? 4.0 : 1.0, 1e-3);
    }
    // In both shapes the light backdrop reaches the window's left, right and lower edges: no dark strip
    // stays beside a screen of the other shape.
    for (const char* name : {"landscape.png", "portrait.png"}) {
        SCOPED_TRACE(name);
        auto bytes = fs::ReadText(dir / name);
        ASSERT_TRUE(bytes.has_value());
        auto shot = graphics::DecodePng(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), 3);
        ASSERT_TRUE(shot.has_value());
        const int w = shot->width;
        const int h = shot->height;
        // Rows run bottom first.
        auto lightAt = [&](int x, int y) {
            const uint8_t* p = shot->pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
            return std::min({p[0], p[1], p[2]}) > 150;
        };
        EXPECT_TRUE(lightAt(1, h / 3)) << "left edge";
        EXPECT_TRUE(lightAt(w - 2, h / 3)) << "right edge";
        EXPECT_TRUE(lightAt(w / 2, 1)) << "lower edge";
    }
}

// Placed from the palette, the video element asks the gallery browser for a video and plays the picked
// clip (flat magenta frames) inside itself.
TEST_F(StudioEditorTest, VideoElementPlaysThePickedClip) {
    Prepare("studio-video");
    stdfs::copy_file(stdfs::path(ARCON_TEST_DATA) / "video" / "magenta.mp4", dir / "magenta.mp4");
    Run("video.script");
    auto bytes = fs::ReadText(dir / "video.png");
    ASSERT_TRUE(bytes.has_value());
    auto shot = graphics::DecodePng(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), 3);
    ASSERT_TRUE(shot.has_value());
    size_t magenta = 0;
    for (size_t i = 0; i + 2 < shot->pixels.size(); i += 3) {
        const uint8_t* p = shot->pixels.data() + i;
        if (p[0] > 200 && p[1] < 70 && p[2] > 200) ++magenta;
    }
    // The element is about 80 x 60 pixels in the window.
    EXPECT_GT(magenta, 2000u);
}

// A clip of the printed target (the example target picture, moving slowly over a green background) picked
// in the preview plays live with the construction drawn over it: the status says the target is in sight,
// and the window shows the clip's pictures.
TEST_F(StudioEditorTest, PreviewShowsAVideoFileOfThePrintLive) {
    Prepare("studio-live-preview");
    auto target = viewer::ReadPicture(dir / "target.png");
    ASSERT_TRUE(target) << target.error().message;
    {
        const cv::Size size(640, 480);
        auto writer = viewer::Mp4Writer::Open((dir / "printed.mp4").string(), size, 15);
        ASSERT_TRUE(writer) << writer.error().message;
        cv::Mat print;
        const double scale = std::min(400.0 / target->cols, 300.0 / target->rows);
        cv::resize(*target, print, {}, scale, scale, cv::INTER_AREA);
        for (int i = 0; i < 30; ++i) {
            cv::Mat frame(size, CV_8UC3, cv::Scalar(0, 200, 0));
            print.copyTo(frame(cv::Rect({100 + 2 * i, 80 + i}, print.size())));
            ASSERT_TRUE((*writer)->Write(frame));
        }
        ASSERT_TRUE((*writer)->Finish());
    }
    Run("live_preview.script");
    auto bytes = fs::ReadText(dir / "live.png");
    ASSERT_TRUE(bytes.has_value());
    auto shot = graphics::DecodePng(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), 3);
    ASSERT_TRUE(shot.has_value());
    size_t green = 0;
    for (size_t i = 0; i + 2 < shot->pixels.size(); i += 3) {
        const uint8_t* p = shot->pixels.data() + i;
        if (p[0] < 60 && p[1] > 150 && p[2] < 60) ++green;
    }
    // The clip's background around the print, shown about 500 x 375 pixels in the window.
    EXPECT_GT(green, 20000u);
}

}  // namespace
}  // namespace arcon
