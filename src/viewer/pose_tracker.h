#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace arcon::viewer {

// The features of a target picture, in its full-size pixel coordinates.
struct TargetModel {
    cv::Size pictureSize;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

// Binary features of a picture (BGR or grey), found on a copy whose longer side is at most `maxSide`,
// with their positions given in the picture's own pixels.
struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};
Features DescribePicture(const cv::Mat& picture, int maxSide, int maxFeatures);

TargetModel MakeTargetModel(const cv::Mat& picture);

// What the tracker did with the last frame.
enum class PoseStep { Detected, Tracked, Lost };

// Finds a target in a run of frames: a homography from feature matches (ratio test, RANSAC, then a second
// round of matching guided by the first estimate and a least-squares fit on its inliers), then follows the
// matched points from frame to frame with pyramidal optical flow and re-detects when too few of them hold.
class PoseTracker {
public:
    explicit PoseTracker(TargetModel model);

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

    TargetModel model_;
    cv::Ptr<cv::DescriptorMatcher> matcher_;
    cv::Mat previous_;
    // The tracked points: where they are in the target picture and in the previous frame.
    std::vector<cv::Point2f> targetPoints_;
    std::vector<cv::Point2f> framePoints_;
    size_t detectedPoints_ = 0;
    PoseStep lastStep_ = PoseStep::Lost;
};

}  // namespace arcon::viewer
