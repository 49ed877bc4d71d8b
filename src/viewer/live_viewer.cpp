/*
 * Runs a camera or video file through the viewer on a background thread and hands the newest drawn
 * picture to the window. The constructor starts Run, which prepares the content, opens the input
 * and loops over read, wait, process and publish until a stop or an error. The mutex guards the
 * stop flag, the status and the latest picture, while the counters and the ended flag are atomics.
 * The destructor raises the stop flag, wakes a waiting thread and joins it.
 */
#include "viewer/live_viewer.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "viewer/video_reader.h"
#include "viewer/viewer.h"

namespace arcon::viewer {

namespace {

// The frame as the engine keeps pictures: RGBA, rows bottom first.
std::shared_ptr<graphics::Texture> ToTexture(const cv::Mat& bgr) {
    auto texture = std::make_shared<graphics::Texture>(bgr.cols, bgr.rows, graphics::TextureFormat::RGBA32,
                                                       graphics::MipChain::No);
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    // This Mat wraps the texture's own memory. Its size and type already match the flip's output,
    // so OpenCV writes there directly instead of allocating; row 0 of the frame lands in the last
    // row of the texture.
    cv::Mat into(bgr.rows, bgr.cols, CV_8UC4, texture->MipData(0).data());
    cv::flip(rgba, into, 0);
    return texture;
}

}  // namespace

LiveViewer::LiveViewer(layouts::Construction construction, layouts::LiveInput input, std::string path,
                       Pace pace)
    : input_(input), path_(std::move(path)), pace_(pace) {
    // A file is shown by name alone: "/a/b/clip.mp4" becomes "clip.mp4".
    shownName_ = input_ == layouts::LiveInput::Camera ? "Камера " + path_
                                                      : std::filesystem::path(path_).filename().string();
    status_ = shownName_ + ": открывается";
    // Started last, because Run reads the members set above. The lambda owns the construction, so
    // the caller's object need not outlive the constructor.
    thread_ = std::thread([this, c = std::move(construction)] { Run(c); });
}

LiveViewer::~LiveViewer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that WaitUntil cannot miss the wake-up between testing the flag
        // and going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // The join must finish before the members go, as Run uses them to its end. A frame being read
    // or processed is completed first.
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<graphics::Texture> LiveViewer::TakePicture() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the picture empties the slot, so null means that nothing new has been drawn since the
    // last call.
    return std::exchange(latest_, nullptr);
}

std::string LiveViewer::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void LiveViewer::SetStatus(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::move(text);
}

bool LiveViewer::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The lock is released during the wait. A deadline already past returns at once, so late
    // frames are processed without delay rather than skipped.
    wake_.wait_until(lock, deadline, [this] { return stop_; });
    return !stop_;
}

void LiveViewer::Run(const layouts::Construction& construction) {
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    };
    auto open = [this] {
        return input_ == layouts::LiveInput::Camera ? VideoReader::OpenCamera(path_)
                                                    : VideoReader::OpenFile(path_);
    };
    auto fail = [this](const std::string& what) {
        SetStatus(shownName_ + ": " + what);
        // Set after the status, so whoever sees ended() true can already read the reason in
        // Status().
        ended_ = true;
    };
    Result<ViewContent> content = ContentFromConstruction(construction);
    if (!content) return fail("конструкцию не показать (" + content.error().message + ")");
    Result<std::unique_ptr<VideoReader>> reader = open();
    if (!reader)
        return fail(input_ == layouts::LiveInput::Camera
                        ? "камера не открылась (" + reader.error().message +
                              "); проверьте, что она подключена"
                        : "видео не открылось (" + reader.error().message + ")");
    Viewer viewer(std::move(*content));
    // The clock starts once the content and the input are ready, so the time spent opening them
    // does not make the first frames late.
    const auto start = std::chrono::steady_clock::now();
    // Seconds of the file's earlier rounds, so that time goes on when it starts again.
    double offset = 0;
    double last = 0;
    // Stays true after the first frame of the run; without it a file with no frames would be
    // reopened forever.
    bool any = false;
    std::optional<bool> wasFound;
    while (!stopped()) {
        Result<std::optional<TimedFrame>> next = (*reader)->Next();
        if (!next) return fail("кадр не прочитан (" + next.error().message + ")");
        if (!*next) {
            if (input_ == layouts::LiveInput::Camera) return fail("камера больше не даёт кадров");
            if (!any) return fail("в видео нет кадров");
            // One frame's duration is added so that the next round's first frame does not share
            // the last one's time. At 25 frames a second with a last frame at 3.96 s, the offset
            // becomes 4.00 s.
            offset += last + 1 / (*reader)->frameRate();
            last = 0;
            reader = open();
            if (!reader) return fail("видео не открылось (" + reader.error().message + ")");
            // The file's first frame does not continue from its last, so the viewer must not carry
            // its state across the jump; the content's time still runs on through offset.
            viewer.Reset();
            continue;
        }
        any = true;
        TimedFrame& frame = **next;
        last = frame.seconds;
        const double seconds = offset + frame.seconds;
        // Only a file at its own rate is paced. Each deadline counts from start, not from the
        // previous frame, so small delays do not add up.
        if (pace_ == Pace::FileRate && input_ == layouts::LiveInput::VideoFile &&
            !WaitUntil(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds))))
            break;
        const FrameReport report = viewer.Process(frame.picture, seconds);
        std::shared_ptr<graphics::Texture> picture = ToTexture(frame.picture);
        ++drawn_;
        if (report.found) ++found_;
        // Taken only after the slow work, so the window is not held up by it. It is released at
        // the end of each round, before stopped() locks the same mutex again.
        std::lock_guard<std::mutex> lock(mutex_);
        // A picture the window has not taken yet is replaced, so a slow window skips frames
        // instead of queueing them.
        latest_ = std::move(picture);
        // The line changes only when the target comes or goes, so the window redraws its text seldom.
        if (wasFound != report.found)
            status_ = shownName_ + (report.found ? ": цель в кадре" : ": цели нет в кадре");
        // Starts out unset, which differs from both true and false, so the first frame always
        // replaces the opening status.
        wasFound = report.found;
    }
    ended_ = true;
}

std::string FirstCamera() {
    for (int i = 0; i < 10; ++i) {
        std::string device = "/dev/video" + std::to_string(i);
        std::error_code ec;
        // The error_code form gives false for a missing path instead of throwing. If only
        // /dev/video2 exists, the loop passes 0 and 1 and returns it; the device is not opened
        // here.
        if (std::filesystem::is_character_file(device, ec)) return device;
    }
    return {};
}

}  // namespace arcon::viewer
