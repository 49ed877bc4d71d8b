#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "viewer/content_renderer.h"
#include "viewer/pose_tracker.h"
#include "viewer/view_content.h"

namespace arcon::viewer {

// What the viewer found and drew in one frame.
struct FrameReport {
    double seconds = 0;
    bool found = false;
    PoseStep step = PoseStep::Lost;
    // The target picture's corners in the frame (top-left, top-right, bottom-right, bottom-left).
    Quad corners;
    cv::Matx33d pictureToFrame = cv::Matx33d::eye();
    std::vector<DrawnElement> drawn;
};

// Finds one content's target picture in frames and draws the content over it.
class Viewer {
public:
    explicit Viewer(ViewContent content);

    // Finds the target in `frame` (BGR), tracking it from the previous frame where it can, and draws the
    // content over it, with slideshows `seconds` into their cycle. A frame without the target is left as
    // it is.
    FrameReport Process(cv::Mat& frame, double seconds);
    // The next frame is searched from scratch (a new input, or a jump in it).
    void Reset() { tracker_.Reset(); }

    const ViewContent& content() const { return *content_; }

private:
    // Held by pointer so that the renderer's reference stays put when the viewer moves.
    std::unique_ptr<ViewContent> content_;
    PoseTracker tracker_;
    std::unique_ptr<ContentRenderer> renderer_;
};

// One JSON object: the target's id and name, whether it was found, its corners and each drawn element's
// kind, link and quadrilateral; `frame` (the index in a video) is written when given.
std::string FrameReportJson(const ViewContent& content, const FrameReport& report, std::optional<int> frame);

}  // namespace arcon::viewer
