#include "viewer/pose_tracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace arcon::viewer {

namespace {

constexpr int kTargetSide = 640;
constexpr int kTargetFeatures = 1500;
constexpr int kFrameSide = 960;
constexpr int kFrameFeatures = 2000;
constexpr float kRatio = 0.8f;
constexpr double kRansacPixels = 4;
constexpr size_t kMinInliers = 20;
// Guided matching: a target feature projected by the first estimate looks for its frame feature within
// this many pixels.
constexpr double kGuidedRadius = 6;
constexpr int kGuidedMaxDistance = 64;
// Tracking holds while this share of the points found at detection survives, and at least kMinInliers.
constexpr double kKeptShare = 0.4;
constexpr double kTrackPixels = 3;
constexpr float kForwardBackwardPixels = 1.0f;

cv::Mat Gray(const cv::Mat& frame) {
    if (frame.channels() == 1) return frame;
    cv::Mat gray;
    cv::cvtColor(frame, gray, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

// A homography whose corners keep their order and do not collapse: a fit to wrong matches often folds the
// picture over or shrinks it to a sliver.
bool Plausible(const cv::Matx33d& h, cv::Size picture, cv::Size frame) {
    const auto w = static_cast<float>(picture.width);
    const auto ht = static_cast<float>(picture.height);
    std::vector<cv::Point2f> in{{0, 0}, {w, 0}, {w, ht}, {0, ht}};
    for (const cv::Point2f& p : in) {
        const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
        if (q[2] <= 1e-9) return false;
    }
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(in, out, h);
    if (!cv::isContourConvex(out)) return false;
    const double area = cv::contourArea(out, true);
    // Picture rows go down like the frame's, so the corners keep their turning direction.
    if (area <= 0) return false;
    const double frameArea = static_cast<double>(frame.area());
    return area >= frameArea * 0.002 && area <= frameArea * 50;
}

}  // namespace

Features DescribePicture(const cv::Mat& picture, int maxSide, int maxFeatures) {
    const cv::Mat gray = Gray(picture);
    const double scale = std::min(1.0, static_cast<double>(maxSide) / std::max(gray.cols, gray.rows));
    cv::Mat small = gray;
    if (scale < 1) cv::resize(gray, small, {}, scale, scale, cv::INTER_AREA);
    Features f;
    cv::Ptr<cv::ORB> orb = cv::ORB::create(maxFeatures, 1.2f, 8, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    orb->detectAndCompute(small, cv::noArray(), f.keypoints, f.descriptors);
    for (cv::KeyPoint& k : f.keypoints) {
        k.pt.x = static_cast<float>((k.pt.x + 0.5) / scale - 0.5);
        k.pt.y = static_cast<float>((k.pt.y + 0.5) / scale - 0.5);
        k.size = static_cast<float>(k.size / scale);
    }
    return f;
}

TargetModel MakeTargetModel(const cv::Mat& picture) {
    Features f = DescribePicture(picture, kTargetSide, kTargetFeatures);
    return {picture.size(), std::move(f.keypoints), std::move(f.descriptors)};
}

PoseTracker::PoseTracker(TargetModel model)
    : model_(std::move(model)),
      matcher_(cv::DescriptorMatcher::create(cv::DescriptorMatcher::BRUTEFORCE_HAMMING)) {}

void PoseTracker::Reset() {
    targetPoints_.clear();
    framePoints_.clear();
    previous_.release();
    lastStep_ = PoseStep::Lost;
}

std::optional<cv::Matx33d> PoseTracker::Update(const cv::Mat& frame) {
    const cv::Mat gray = Gray(frame);
    std::optional<cv::Matx33d> pose;
    if (!targetPoints_.empty() && !previous_.empty() && previous_.size() == gray.size()) {
        pose = Track(gray);
        if (pose) lastStep_ = PoseStep::Tracked;
    }
    if (!pose) {
        pose = Detect(gray);
        lastStep_ = pose ? PoseStep::Detected : PoseStep::Lost;
    }
    previous_ = pose ? gray.clone() : cv::Mat();
    return pose;
}

std::optional<cv::Matx33d> PoseTracker::Detect(const cv::Mat& gray) {
    targetPoints_.clear();
    framePoints_.clear();
    if (model_.descriptors.empty()) return std::nullopt;
    const Features frame = DescribePicture(gray, kFrameSide, kFrameFeatures);
    if (frame.descriptors.rows < static_cast<int>(kMinInliers)) return std::nullopt;

    std::vector<std::vector<cv::DMatch>> knn;
    matcher_->knnMatch(model_.descriptors, frame.descriptors, knn, 2);
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const std::vector<cv::DMatch>& m : knn) {
        if (m.size() < 2 || m[0].distance >= kRatio * m[1].distance) continue;
        from.push_back(model_.keypoints[static_cast<size_t>(m[0].queryIdx)].pt);
        to.push_back(frame.keypoints[static_cast<size_t>(m[0].trainIdx)].pt);
    }
    if (from.size() < kMinInliers) return std::nullopt;
    std::vector<uchar> inliers;
    cv::Mat h = cv::findHomography(from, to, cv::RANSAC, kRansacPixels, inliers, 4000, 0.999);
    if (h.empty() || static_cast<size_t>(cv::countNonZero(inliers)) < kMinInliers) return std::nullopt;
    cv::Matx33d estimate(h);
    if (!Plausible(estimate, model_.pictureSize, gray.size())) return std::nullopt;

    // Guided matching: every target feature looks for the closest descriptor among the frame features
    // near where the estimate puts it, which finds far more true pairs than the ratio test alone.
    std::vector<cv::Point2f> projected;
    std::vector<cv::Point2f> targetPts;
    targetPts.reserve(model_.keypoints.size());
    for (const cv::KeyPoint& k : model_.keypoints) targetPts.push_back(k.pt);
    cv::perspectiveTransform(targetPts, projected, estimate);
    const double cell = kGuidedRadius * 2;
    const int gridW = static_cast<int>(gray.cols / cell) + 1;
    const int gridH = static_cast<int>(gray.rows / cell) + 1;
    std::vector<std::vector<int>> grid(static_cast<size_t>(gridW * gridH));
    for (size_t j = 0; j < frame.keypoints.size(); ++j) {
        const cv::Point2f& p = frame.keypoints[j].pt;
        const int gx = std::clamp(static_cast<int>(p.x / cell), 0, gridW - 1);
        const int gy = std::clamp(static_cast<int>(p.y / cell), 0, gridH - 1);
        grid[static_cast<size_t>(gy * gridW + gx)].push_back(static_cast<int>(j));
    }
    from.clear();
    to.clear();
    for (size_t i = 0; i < projected.size(); ++i) {
        const cv::Point2f& p = projected[i];
        if (p.x < -kGuidedRadius || p.y < -kGuidedRadius || p.x > gray.cols + kGuidedRadius ||
            p.y > gray.rows + kGuidedRadius)
            continue;
        const int gx = static_cast<int>(p.x / cell);
        const int gy = static_cast<int>(p.y / cell);
        int best = -1;
        int bestDistance = kGuidedMaxDistance;
        for (int y = gy - 1; y <= gy + 1; ++y) {
            for (int x = gx - 1; x <= gx + 1; ++x) {
                if (x < 0 || y < 0 || x >= gridW || y >= gridH) continue;
                for (int j : grid[static_cast<size_t>(y * gridW + x)]) {
                    const cv::Point2f d = frame.keypoints[static_cast<size_t>(j)].pt - p;
                    if (d.dot(d) > kGuidedRadius * kGuidedRadius) continue;
                    const int distance =
                        static_cast<int>(cv::norm(model_.descriptors.row(static_cast<int>(i)),
                                                  frame.descriptors.row(j), cv::NORM_HAMMING));
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = j;
                    }
                }
            }
        }
        if (best < 0) continue;
        from.push_back(targetPts[i]);
        to.push_back(frame.keypoints[static_cast<size_t>(best)].pt);
    }
    if (from.size() >= kMinInliers) {
        h = cv::findHomography(from, to, cv::RANSAC, kTrackPixels, inliers, 2000, 0.999);
        if (!h.empty() && static_cast<size_t>(cv::countNonZero(inliers)) >= kMinInliers) {
            std::vector<cv::Point2f> a;
            std::vector<cv::Point2f> b;
            for (size_t i = 0; i < inliers.size(); ++i) {
                if (!inliers[i]) continue;
                a.push_back(from[i]);
                b.push_back(to[i]);
            }
            // Least squares over the inliers alone.
            cv::Mat refined = cv::findHomography(a, b, 0);
            if (!refined.empty() && Plausible(cv::Matx33d(refined), model_.pictureSize, gray.size())) {
                estimate = cv::Matx33d(refined);
                targetPoints_ = std::move(a);
                framePoints_ = std::move(b);
            }
        }
    }
    if (targetPoints_.empty()) {
        // Keep the first round's inliers to track.
        h = cv::findHomography(from, to, cv::RANSAC, kRansacPixels, inliers);
        for (size_t i = 0; i < inliers.size(); ++i) {
            if (!inliers[i]) continue;
            targetPoints_.push_back(from[i]);
            framePoints_.push_back(to[i]);
        }
    }
    if (!targetPoints_.empty()) {
        // Sub-pixel positions make the flow's starting points and the least-squares fit steadier.
        cv::cornerSubPix(gray, framePoints_, {3, 3}, {-1, -1},
                         cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
        const cv::Mat fitted = cv::findHomography(targetPoints_, framePoints_, 0);
        if (!fitted.empty() && Plausible(cv::Matx33d(fitted), model_.pictureSize, gray.size()))
            estimate = cv::Matx33d(fitted);
    }
    detectedPoints_ = targetPoints_.size();
    return estimate;
}

std::optional<cv::Matx33d> PoseTracker::Track(const cv::Mat& gray) {
    std::vector<cv::Point2f> next;
    std::vector<cv::Point2f> back;
    std::vector<uchar> status;
    std::vector<uchar> backStatus;
    std::vector<float> error;
    const cv::Size window(21, 21);
    cv::calcOpticalFlowPyrLK(previous_, gray, framePoints_, next, status, error, window, 3);
    cv::calcOpticalFlowPyrLK(gray, previous_, next, back, backStatus, error, window, 3);
    std::vector<cv::Point2f> target;
    std::vector<cv::Point2f> frame;
    for (size_t i = 0; i < next.size(); ++i) {
        if (!status[i] || !backStatus[i]) continue;
        const cv::Point2f d = back[i] - framePoints_[i];
        if (d.dot(d) > kForwardBackwardPixels * kForwardBackwardPixels) continue;
        target.push_back(targetPoints_[i]);
        frame.push_back(next[i]);
    }
    const auto needed =
        std::max(kMinInliers, static_cast<size_t>(kKeptShare * static_cast<double>(detectedPoints_)));
    if (target.size() < needed) return std::nullopt;
    std::vector<uchar> inliers;
    cv::Mat h = cv::findHomography(target, frame, cv::RANSAC, kTrackPixels, inliers);
    if (h.empty()) return std::nullopt;
    targetPoints_.clear();
    framePoints_.clear();
    for (size_t i = 0; i < inliers.size(); ++i) {
        if (!inliers[i]) continue;
        targetPoints_.push_back(target[i]);
        framePoints_.push_back(frame[i]);
    }
    if (targetPoints_.size() < needed) return std::nullopt;
    const cv::Mat refined = cv::findHomography(targetPoints_, framePoints_, 0);
    if (refined.empty() || !Plausible(cv::Matx33d(refined), model_.pictureSize, gray.size()))
        return std::nullopt;
    return cv::Matx33d(refined);
}

}  // namespace arcon::viewer
