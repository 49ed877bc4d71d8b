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
    struct Warp {
        cv::Mat picture;
        // Where the picture lies in the frame, a margin inside its outline.
        cv::Mat mask;
    };
    struct Alignment {
        cv::Matx33d homography;
        std::vector<cv::Point2f> target;
        std::vector<cv::Point2f> frame;
    };
    // The target picture warped into the frame's geometry by the estimate.
    Warp WarpedTarget(const cv::Mat& gray, const cv::Matx33d& estimate) const;
    // How well the estimate lays the picture over the frame: a correlation, higher is better.
    double Agreement(const cv::Mat& gray, const cv::Matx33d& estimate) const;
    // One alignment step: corners of the warped picture followed into the frame (`normalisedFrame`, the
    // frame locally normalised) with optical flow and a robust fit to them; none when too few of them hold.
    std::optional<Alignment> AlignOnce(const cv::Mat& gray, const cv::Mat& normalisedFrame,
                                       const cv::Matx33d& estimate) const;
    // The estimate refined by alignment steps while each fits the frame better than the last; the
    // estimate itself when none does. The points of the last step taken become the tracked points. A print
    // seen small is aligned on its part of the frame, enlarged.
    cv::Matx33d Aligned(const cv::Mat& gray, const cv::Matx33d& estimate);
    // The steps themselves, in the pixels of `gray`.
    cv::Matx33d AlignedSteps(const cv::Mat& gray, const cv::Matx33d& estimate);
    cv::Size pictureSize() const { return {model_.width, model_.height}; }

    TargetModel model_;
    cv::Mat targetGray_;
    // The target picture halved level by level, so that a print seen small is warped from a level near
    // its size rather than aliased down from the full picture.
    std::vector<cv::Mat> targetLevels_;
    cv::Mat previous_;
    // The tracked points: where they are in the target picture and in the previous frame.
    std::vector<cv::Point2f> targetPoints_;
    std::vector<cv::Point2f> framePoints_;
    size_t detectedPoints_ = 0;
    PoseStep lastStep_ = PoseStep::Lost;
};

}  // namespace arcon::viewer
