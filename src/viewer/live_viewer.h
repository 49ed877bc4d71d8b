#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "layouts/construction_file.h"
#include "layouts/construction_preview.h"

namespace arcon::viewer {

// The live picture of the studio's preview: a camera's or a video file's frames with a construction drawn
// over its printed target by the viewer. One thread of its own reads the construction's pictures, reads
// each frame, finds the target in it, draws the content and keeps the newest picture for the window, so
// the window never waits on decoding or the pose. A video file plays at its own rate and starts again at
// its end (the slideshows go on); a camera gives its frames as it takes them.
class LiveViewer : public layouts::LiveSource {
public:
    enum class Pace { FileRate, AsFastAsPossible };

    // Starts the thread; what it cannot open shows in Status().
    LiveViewer(layouts::Construction construction, layouts::LiveInput input, std::string path,
               Pace pace = Pace::FileRate);
    ~LiveViewer() override;
    LiveViewer(const LiveViewer&) = delete;
    LiveViewer& operator=(const LiveViewer&) = delete;

    std::shared_ptr<graphics::Texture> TakePicture() override;
    std::string Status() const override;

    // Frames drawn so far, and how many of them showed the target.
    int64_t framesDrawn() const { return drawn_.load(); }
    int64_t framesWithTarget() const { return found_.load(); }
    // True once the thread has ended (an input that cannot be read, or stopped).
    bool ended() const { return ended_.load(); }

private:
    void Run(const layouts::Construction& construction);
    void SetStatus(std::string text);
    // Waits until `deadline` or a stop, whichever comes first; false on a stop.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    const layouts::LiveInput input_;
    const std::string path_;
    const Pace pace_;
    std::string shownName_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::shared_ptr<graphics::Texture> latest_;
    std::string status_;
    std::atomic<int64_t> drawn_{0};
    std::atomic<int64_t> found_{0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The first V4L2 camera of the machine (/dev/video0 to /dev/video9); empty when there is none.
std::string FirstCamera();

}  // namespace arcon::viewer
