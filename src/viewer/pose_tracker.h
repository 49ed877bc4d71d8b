#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "recognition/picture_features.h"

namespace arcon::viewer {

// The features of a target picture, in its full-size pixel coordinates, as the recognition service keeps
// them.
using TargetModel = recognition::PictureFeatures;

TargetModel MakeTargetModel(const cv::Mat& picture);

// What the tracker did with the last frame.
enum class PoseStep { Detected, Tracked, Lost };

// Finds a target in a run of frames: a homography from the recognition's verified feature matches, refined
// by a second round of matching guided by that estimate, a least-squares fit on its inliers and a
// patch-by-patch alignment of the picture with the frame; then follows the matched points from frame to frame
// with pyramidal optical flow and re-detects when too few of them hold.
class PoseTracker {
public:
    // `picture` is the target picture (BGR or grey).
    explicit PoseTracker(const cv::Mat& picture);

    // The homography from target picture pixels to the frame's pixels, or none when the target is not
    // in the frame. `frame` is BGR or grey.
    std::optional<cv::Matx33d> Update(const cv::Mat& frame);
    // Forgets the tracked points, so the next frame is searched from scratch.
    void Reset();

    PoseStep lastStep() const { return lastStep_; }
    const TargetModel& model() const { return model_; }

private:
    std::optional<cv::Matx33d> Detect(const cv::Mat& gray);
    std::optional<cv::Matx33d> Track(const cv::Mat& gray);
    // The estimate refined by following corners of the target picture, warped by it into the frame's
    // geometry, into the frame with optical flow; the estimate itself when that fails. On success the
    // followed points become the tracked points.
    cv::Matx33d Aligned(const cv::Mat& gray, const cv::Matx33d& estimate);
    cv::Size pictureSize() const { return {model_.width, model_.height}; }

    TargetModel model_;
    cv::Mat targetGray_;
    cv::Mat previous_;
    // The tracked points: where they are in the target picture and in the previous frame.
    std::vector<cv::Point2f> targetPoints_;
    std::vector<cv::Point2f> framePoints_;
    size_t detectedPoints_ = 0;
    PoseStep lastStep_ = PoseStep::Lost;
};

}  // namespace arcon::viewer
