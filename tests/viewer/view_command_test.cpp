/*
 * Runs the built arcon program through the shell and judges it by exit status, printed text and
 * the files it leaves. The fixture's folder holds a target, a construction and the photos or clips
 * that the tests make by warping that target, so what should be found is known beforehand. Runs
 * within one test share that folder, which lets a publish be followed by queries and views on the
 * same data folder. JSON output is compared by fragments, leaving the coordinates free.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <sys/wait.h>

#include "platform/graphics/png_codec.h"
#include "viewer/video_reader.h"
#include "viewer/view_content.h"
#include "viewer/viewer_scenes.h"

namespace arcon::viewer {
namespace {

using testing::Pose;
using testing::Solid;
using testing::TexturedPicture;
using testing::WarpedInto;

struct CommandRun {
    // Stays -1 unless the shell exited normally, so it cannot be mistaken for a real exit code,
    // which is 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error, so a missing output file shows
// up as a failed text comparison.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WritePng(const std::filesystem::path& path, const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    auto png =
        graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3, graphics::RowOrder::TopFirst);
    // A failure here leaves this helper but not the test that called it; the test goes on without
    // the file.
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

class ViewCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::UniqueTemporaryFolder("arcon_view_command_");
        target_ = TexturedPicture({800, 600}, 31);
        WritePng(dir_ / "target.png", target_);
        // Magenta has equal blue and red, so it reads the same in either channel order.
        WritePng(dir_ / "single.png", Solid({80, 80}, {255, 0, 255}));
        // The pictures are named relative to the construction's folder. The video names a clip
        // that is never created, which makes the command draw its placeholder. The stream closes
        // at the end of the statement, so the program reads a complete file.
        std::ofstream(dir_ / "c.json") << R"({"target": {"picture": "target.png", "name": "Цель"},
            "singlePicture": "single.png",
            "video": {"file": "clip-not-here.mp4", "position": {"x": -100, "y": -250}},
            "elements": [{"kind": "single", "position": {"x": 100, "y": -50}},
                         {"kind": "vk", "link": "https://vk.com/x", "position": {"x": -300, "y": 200}}]})";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs `arcon SUBCOMMAND ARGS` in the fixture's folder with a clean environment: no settings or data
    // of the user's leak in.
    CommandRun Arcon(const std::string& args, const std::string& subcommand = "view") {
        const std::filesystem::path arcon = std::filesystem::path(ARCON_BINARY_DIR) / "src" / "app" / "arcon";
        // The folder paths are quoted but the arguments are not, so that the shell splits one
        // string such as "photo.png --json" into words. Input comes from /dev/null, so a command
        // that reads it meets the end at once instead of waiting on a terminal.
        const std::string command = "cd '" + dir_.string() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                                    dir_.string() + "' XDG_CONFIG_HOME='" + (dir_ / "config").string() +
                                    "' XDG_DATA_HOME='" + (dir_ / "share").string() + "' '" + arcon.string() +
                                    "' " + subcommand + " " + args + " > out.txt 2> err.txt < /dev/null";
        CommandRun r;
        const int raw = std::system(command.c_str());
        // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as
        // 512 and has to be unpacked. A program killed by a signal is usually reported by the
        // shell as 128 plus the signal's number.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Each run overwrites both files, so they are read into the result before another run can
        // start.
        r.out = Slurp(dir_ / "out.txt");
        r.err = Slurp(dir_ / "err.txt");
        return r;
    }

    std::filesystem::path dir_;
    cv::Mat target_;
};

TEST_F(ViewCommand, PhotoOfThePrintIsDrawnAndReported) {
    const cv::Size size(1024, 768);
    WritePng(dir_ / "photo.png", WarpedInto(target_, Pose(target_.size(), size, 20, 30, 0.8), size, 3));
    const CommandRun r = Arcon("photo.png --construction c.json --json -o shown.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("name":"Цель","found":true,"corners":[[)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"kind":"single","quad":[[)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"kind":"vk","link":"https://vk.com/x","quad":[[)"), std::string::npos) << r.out;
    // The video element whose clip is not at hand is drawn all the same, as a placeholder.
    EXPECT_NE(r.out.find(R"({"kind":"video","quad":[[)"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shown.png"));
}

TEST_F(ViewCommand, UnknownPictureDrawsNothingAndSaysSo) {
    // Another seed gives a picture with the same kind of texture but other shapes, so a match
    // would have to be a false one.
    WritePng(dir_ / "other.png", TexturedPicture({1024, 768}, 77));
    const CommandRun r = Arcon("other.png --construction c.json --json -o shown.png");
    // Not finding the target is a normal result with status 0; the message on the error stream
    // carries the news.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("found":false,"corners":null,"elements":[])"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("is not in the picture; nothing drawn"), std::string::npos) << r.err;
    // The photo is written back as it was.
    auto shown = ReadPicture(dir_ / "shown.png");
    auto other = ReadPicture(dir_ / "other.png");
    ASSERT_TRUE(shown && other);
    // The infinity norm is the largest difference in a channel of a pixel. Zero can be demanded
    // because PNG loses nothing.
    EXPECT_EQ(cv::norm(*shown, *other, cv::NORM_INF), 0);
}

TEST_F(ViewCommand, RecognisesThePublishedTargetAndDrawsItsContentFromTheServers) {
    const cv::Size size(1024, 768);
    WritePng(dir_ / "photo.png", WarpedInto(target_, Pose(target_.size(), size, -15, 25, 0.85), size, 3));
    WritePng(dir_ / "other.png", TexturedPicture(size, 78));
    ASSERT_EQ(Arcon("c.json --data d", "publish").status, 0);
    // The new target matches once the service has processed it, a few seconds later.
    bool processed = false;
    for (int attempt = 0; attempt < 60 && !processed; ++attempt) {
        const CommandRun q = Arcon("query photo.png --data d", "vws");
        ASSERT_EQ(q.status, 0) << q.err;
        // A query without a match also exits with 0 and prints nothing, so the first output that
        // is not empty marks the target as ready.
        processed = !q.out.empty();
    }
    ASSERT_TRUE(processed);

    // No construction is given here, so the target and its elements have to come from the data
    // folder that publish filled.
    CommandRun r = Arcon("photo.png --data d --json -o shown.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("name":"Цель","found":true,"corners":[[)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"kind":"single","quad":[[)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"kind":"vk","link":"https://vk.com/x","quad":[[)"), std::string::npos) << r.out;
    // The single picture came from the content server: its magenta shows where the element sits.
    auto shown = ReadPicture(dir_ / "shown.png");
    ASSERT_TRUE(shown);
    const size_t at = r.out.find(R"({"kind":"single","quad":[[)");
    float x0 = 0, y0 = 0, x2 = 0, y2 = 0, x1 = 0, y1 = 0;
    // The literal text in the format must match too, so six conversions prove the layout of the
    // first three corners. Corner 1 is read just to get past it to corner 2.
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, R"({"kind":"single","quad":[[%f,%f],[%f,%f],[%f,%f])", &x0, &y0,
                          &x1, &y1, &x2, &y2),
              6);
    // Corners 0 and 2 are opposite, so their midpoint lies inside the element: (300, 200) and
    // (380, 280) would give (340, 240).
    const cv::Vec3b centre =
        shown->at<cv::Vec3b>(cv::Point(static_cast<int>((x0 + x2) / 2), static_cast<int>((y0 + y2) / 2)));
    // Channels are blue, green, red. The margins leave room for resampling and blending.
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    EXPECT_GT(centre[2], 200);

    r = Arcon("other.png --data d --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a construction no target is known in advance, so an unrecognised photo has neither
    // an id nor a name to report.
    EXPECT_NE(r.out.find(R"("target_id":"","name":"","found":false)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no target recognised in other.png; nothing drawn"), std::string::npos) << r.err;
}

TEST_F(ViewCommand, VideoGivesOneReportPerFrameAndAnMp4OfAsManyFrames) {
    const cv::Size size(480, 360);
    const std::string input = (dir_ / "clip.mp4").string();
    {
        auto writer = Mp4Writer::Open(input, size, 5);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 6; ++i) {
            // A shift of 3 pixels to the right per frame, 15 by the last. It multiplies the pose
            // from the left, so it acts in frame pixels after the warp.
            const cv::Matx33d drift(1, 0, 3.0 * i, 0, 1, 0, 0, 0, 1);
            const cv::Mat frame =
                i == 4 ? TexturedPicture(size, 8)
                       : WarpedInto(target_, drift * Pose(target_.size(), size, 5, 10, 0.8), size, 3);
            ASSERT_TRUE((*writer)->Write(frame));
        }
        ASSERT_TRUE((*writer)->Finish());
    }
    const CommandRun r = Arcon("clip.mp4 --construction c.json --json -o shown.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The comma closes the number, so frame 1 could not be matched by a report for frame 10.
        EXPECT_NE(lines[i].find("{\"frame\":" + std::to_string(i) + ","), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(i == 4 ? "\"found\":false" : "\"found\":true"), std::string::npos)
            << lines[i];
    }
    EXPECT_NE(r.err.find("frame 4: the target \"Цель\" is not in the picture"), std::string::npos) << r.err;
    // Six frames less the unrelated frame 4.
    EXPECT_NE(r.err.find("6 frames, the target in 5"), std::string::npos) << r.err;
    auto shown = VideoReader::OpenFile((dir_ / "shown.mp4").string());
    ASSERT_TRUE(shown) << shown.error().message;
    int frames = 0;
    for (;;) {
        auto next = (*shown)->Next();
        // Next has two ways to give no picture: an error, which fails the test here, and an empty
        // value, which is the normal end of the clip below.
        ASSERT_TRUE(next);
        if (!*next) break;
        ++frames;
    }
    EXPECT_EQ(frames, 6);
}

TEST_F(ViewCommand, RefusesWhatItCannotDo) {
    WritePng(dir_ / "photo.png", target_);
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // Status 2 goes with arguments that make no sense together or are missing, status 1 with files
    // that are not there. The text is searched for as a fragment of the error stream.
    const Case cases[] = {
        {"photo.png --construction c.json -o shown.mp4", 2, "a photo is written as PNG"},
        {"missing.png --construction c.json", 1, "missing.png: no such file"},
        {"photo.png --construction nothing.json", 1, "nothing.json"},
        {"--construction c.json", 2, "give a photo or video"},
    };
    for (const Case& c : cases) {
        const CommandRun r = Arcon(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
}  // namespace arcon::viewer
