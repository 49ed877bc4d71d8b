#include "viewer/pose_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "recognition/target_match.h"

namespace arcon::viewer {

namespace {

constexpr size_t kMinInliers = 20;
// Guided matching: a target feature projected by the first estimate looks for its frame feature within
// this many pixels.
constexpr double kGuidedRadius = 6;
constexpr int kGuidedMaxDistance = 64;
// Tracking holds while this share of the points found at detection survives, and at least kMinInliers.
constexpr double kKeptShare = 0.4;
constexpr double kTrackPixels = 3;
constexpr float kForwardBackwardPixels = 1.0f;
// The alignment that refines a detection: the margin kept inside the picture's outline, the least area it
// needs, how many corners it follows and how far apart, its fit tolerance, and how far (a share of the
// diagonal) it may move a corner from the feature estimate.
constexpr int kAlignMargin = 4;
constexpr int kAlignMinArea = 2000;
constexpr int kAlignPoints = 400;
constexpr double kAlignSpacing = 4;
constexpr int kAlignWindow = 15;
// The neighbourhood of the local normalisation, and the contrast its result is kept at in 8 bits.
constexpr int kNormalisingBox = 21;
constexpr double kNormalisedContrast = 40;
constexpr double kAlignPixels = 1.5;
constexpr int kAlignPasses = 4;
// A print whose diagonal is seen shorter than this many frame pixels is aligned on its part of the frame
// enlarged this many times.
constexpr double kEnlargeBelowDiagonal = 400;
constexpr double kEnlargement = 2;
// Halvings of the target picture kept for the alignment's warp.
constexpr int kPictureLevels = 4;

using Quad = std::array<cv::Point2f, 4>;

Quad Corners(const cv::Matx33d& h, cv::Size picture) {
    const auto w = static_cast<float>(picture.width);
    const auto ht = static_cast<float>(picture.height);
    std::vector<cv::Point2f> in{{0, 0}, {w, 0}, {w, ht}, {0, ht}};
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(in, out, h);
    return {out[0], out[1], out[2], out[3]};
}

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

// Each pixel less the mean of its neighbourhood, over the neighbourhood's spread: what is left is the
// picture's texture, the same under light that changes across the frame, which the optical flow would
// otherwise take for movement.
cv::Mat LocallyNormalised(const cv::Mat& gray) {
    cv::Mat f, mean, square, spread;
    gray.convertTo(f, CV_32F);
    const cv::Size box(kNormalisingBox, kNormalisingBox);
    cv::blur(f, mean, box);
    cv::blur(f.mul(f), square, box);
    cv::sqrt(cv::max(square - mean.mul(mean), 1.0), spread);
    cv::Mat out;
    cv::Mat((f - mean) / spread).convertTo(out, CV_8U, kNormalisedContrast, 128);
    return out;
}

}  // namespace

TargetModel MakeTargetModel(const cv::Mat& picture) {
    return recognition::ExtractFeatures(Gray(picture), recognition::FeatureRole::Target);
}

PoseTracker::PoseTracker(const cv::Mat& picture)
    : model_(MakeTargetModel(picture)), targetGray_(Gray(picture).clone()) {
    cv::buildPyramid(targetGray_, targetLevels_, kPictureLevels);
}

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
    if (model_.empty()) return std::nullopt;
    const recognition::PictureFeatures frame =
        recognition::ExtractFeatures(gray, recognition::FeatureRole::Query);
    std::optional<recognition::TargetMatch> match = recognition::MatchTarget(frame, model_);
    if (!match) return std::nullopt;
    cv::Matx33d estimate = match->homography;
    if (!Plausible(estimate, pictureSize(), gray.size())) return std::nullopt;
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    std::vector<uchar> inliers;
    cv::Mat h;

    // Guided matching: every target feature looks for the closest descriptor among the frame features
    // near where the estimate puts it, which finds far more true pairs than the ratio test alone.
    // Only the target's precisely placed features take part: the least squares below trusts each pair.
    std::vector<cv::Point2f> projected;
    const std::vector<cv::Point2f> targetPts(
        model_.points.begin(),
        model_.points.begin() + static_cast<std::ptrdiff_t>(std::min(model_.precise, model_.points.size())));
    cv::perspectiveTransform(targetPts, projected, estimate);
    const double cell = kGuidedRadius * 2;
    const int gridW = static_cast<int>(gray.cols / cell) + 1;
    const int gridH = static_cast<int>(gray.rows / cell) + 1;
    std::vector<std::vector<int>> grid(static_cast<size_t>(gridW) * static_cast<size_t>(gridH));
    for (size_t j = 0; j < frame.points.size(); ++j) {
        const cv::Point2f& p = frame.points[j];
        const int gx = std::clamp(static_cast<int>(p.x / cell), 0, gridW - 1);
        const int gy = std::clamp(static_cast<int>(p.y / cell), 0, gridH - 1);
        grid[(static_cast<size_t>(gy) * static_cast<size_t>(gridW)) + static_cast<size_t>(gx)].push_back(
            static_cast<int>(j));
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
                for (int j :
                     grid[(static_cast<size_t>(y) * static_cast<size_t>(gridW)) + static_cast<size_t>(x)]) {
                    const cv::Point2f d = frame.points[static_cast<size_t>(j)] - p;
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
        to.push_back(frame.points[static_cast<size_t>(best)]);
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
            if (!refined.empty() && Plausible(cv::Matx33d(refined), pictureSize(), gray.size())) {
                estimate = cv::Matx33d(refined);
                targetPoints_ = std::move(a);
                framePoints_ = std::move(b);
            }
        }
    }
    // Refined twice: the second pass starts close enough for the flow to settle on each patch.
    estimate = Aligned(gray, estimate);
    detectedPoints_ = targetPoints_.size();
    return estimate;
}

PoseTracker::Warp PoseTracker::WarpedTarget(const cv::Mat& gray, const cv::Matx33d& estimate) const {
    // The level whose pixels the estimate shrinks least below one frame pixel each.
    const Quad corners = Corners(estimate, pictureSize());
    const double shownArea =
        std::fabs(cv::contourArea(std::vector<cv::Point2f>(corners.begin(), corners.end())));
    const double shrink = std::sqrt(static_cast<double>(pictureSize().area()) / std::max(shownArea, 1.0));
    int level = 0;
    while (level + 1 < static_cast<int>(targetLevels_.size()) && shrink >= std::pow(2.0, level + 1)) ++level;
    const double factor = std::pow(2.0, level);
    const cv::Mat& source = targetLevels_[static_cast<size_t>(level)];
    const cv::Matx33d fromLevel = estimate * cv::Matx33d(factor, 0, 0, 0, factor, 0, 0, 0, 1);
    Warp w;
    cv::warpPerspective(source, w.picture, fromLevel, gray.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpPerspective(cv::Mat(source.size(), CV_8U, cv::Scalar(255)), w.mask, fromLevel, gray.size(),
                        cv::INTER_NEAREST);
    cv::erode(w.mask, w.mask, cv::Mat(), {-1, -1}, kAlignMargin);
    return w;
}

double PoseTracker::Agreement(const cv::Mat& gray, const cv::Matx33d& estimate) const {
    // The correlation of the picture as the estimate places it with the frame, over the picture's outline:
    // brightness and contrast do not change it, and a better placement raises it.
    const Warp w = WarpedTarget(gray, estimate);
    if (cv::countNonZero(w.mask) < kAlignMinArea) return -1;
    cv::Mat a, b;
    w.picture.convertTo(a, CV_32F);
    gray.convertTo(b, CV_32F);
    cv::Scalar meanA, devA, meanB, devB;
    cv::meanStdDev(a, meanA, devA, w.mask);
    cv::meanStdDev(b, meanB, devB, w.mask);
    if (devA[0] < 1e-3 || devB[0] < 1e-3) return -1;
    cv::Mat product;
    cv::multiply(a - meanA[0], b - meanB[0], product);
    return cv::mean(product, w.mask)[0] / (devA[0] * devB[0]);
}

cv::Matx33d PoseTracker::Aligned(const cv::Mat& gray, const cv::Matx33d& estimate) {
    // A print seen small is aligned on its part of the frame enlarged, so that the flow's fraction of a
    // pixel is a smaller fraction of the print.
    const Quad corners = Corners(estimate, pictureSize());
    const double diagonal = std::max(cv::norm(corners[0] - corners[2]), cv::norm(corners[1] - corners[3]));
    if (diagonal < kEnlargeBelowDiagonal) {
        const cv::Rect outline = cv::boundingRect(std::vector<cv::Point2f>(corners.begin(), corners.end()));
        const int room = std::max(16, static_cast<int>(diagonal / 4));
        const cv::Rect roi = cv::Rect(outline.x - room, outline.y - room, outline.width + 2 * room,
                                      outline.height + 2 * room) &
                             cv::Rect(0, 0, gray.cols, gray.rows);
        if (!roi.empty()) {
            const double up = kEnlargement;
            cv::Mat enlarged;
            cv::resize(gray(roi), enlarged, {}, up, up, cv::INTER_CUBIC);
            // Frame pixel centres to enlarged pixel centres.
            const cv::Matx33d toEnlarged(up, 0, (0.5 * up - 0.5) - up * roi.x, 0, up,
                                         (0.5 * up - 0.5) - up * roi.y, 0, 0, 1);
            const cv::Matx33d refined = AlignedSteps(enlarged, toEnlarged * estimate);
            if (!framePoints_.empty()) {
                std::vector<cv::Point2f> back;
                cv::perspectiveTransform(framePoints_, back, toEnlarged.inv());
                framePoints_ = std::move(back);
            }
            return toEnlarged.inv() * refined;
        }
    }
    return AlignedSteps(gray, estimate);
}

cv::Matx33d PoseTracker::AlignedSteps(const cv::Mat& gray, const cv::Matx33d& estimate) {
    cv::Matx33d best = estimate;
    double agreement = Agreement(gray, estimate);
    const cv::Mat normalisedFrame = LocallyNormalised(gray);
    for (int pass = 0; pass < kAlignPasses; ++pass) {
        std::optional<Alignment> next = AlignOnce(gray, normalisedFrame, best);
        if (!next) break;
        // A refinement that fits the frame worse than what it started from is not taken.
        const double nextAgreement = Agreement(gray, next->homography);
        if (nextAgreement <= agreement) break;
        agreement = nextAgreement;
        best = next->homography;
        // These points, spread over the picture and placed to a fraction of a pixel, are the ones to track.
        targetPoints_ = std::move(next->target);
        framePoints_ = std::move(next->frame);
    }
    return best;
}

std::optional<PoseTracker::Alignment> PoseTracker::AlignOnce(const cv::Mat& gray,
                                                             const cv::Mat& normalisedFrame,
                                                             const cv::Matx33d& estimate) const {
    // The target picture as the estimate shows it in the frame, brought to the frame's brightness and
    // contrast; its corners are then followed into the frame itself with optical flow. The flow finds
    // where each small patch really lies to a fraction of a pixel, and the robust fit drops the patches that
    // are hidden or lit differently.
    Warp w = WarpedTarget(gray, estimate);
    cv::Mat& warped = w.picture;
    const cv::Mat& mask = w.mask;
    if (cv::countNonZero(mask) < kAlignMinArea) return std::nullopt;
    cv::Scalar frameMean, frameDev, warpedMean, warpedDev;
    cv::meanStdDev(gray, frameMean, frameDev, mask);
    cv::meanStdDev(warped, warpedMean, warpedDev, mask);
    if (warpedDev[0] < 1) return std::nullopt;
    warped.convertTo(warped, CV_8U, frameDev[0] / warpedDev[0],
                     frameMean[0] - warpedMean[0] * frameDev[0] / warpedDev[0]);

    std::vector<cv::Point2f> at;
    cv::goodFeaturesToTrack(warped, at, kAlignPoints, 0.01, kAlignSpacing, mask, 5);
    if (at.size() < kMinInliers) return std::nullopt;
    std::vector<cv::Point2f> to;
    std::vector<cv::Point2f> back;
    std::vector<uchar> status;
    std::vector<uchar> backStatus;
    std::vector<float> error;
    const cv::Mat flowFrom = LocallyNormalised(warped);
    const cv::Size window(kAlignWindow, kAlignWindow);
    cv::calcOpticalFlowPyrLK(flowFrom, normalisedFrame, at, to, status, error, window, 2);
    cv::calcOpticalFlowPyrLK(normalisedFrame, flowFrom, to, back, backStatus, error, window, 2);
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> moved;
    for (size_t i = 0; i < at.size(); ++i) {
        if (!status[i] || !backStatus[i]) continue;
        const cv::Point2f d = back[i] - at[i];
        if (d.dot(d) > kForwardBackwardPixels * kForwardBackwardPixels) continue;
        from.push_back(at[i]);
        moved.push_back(to[i]);
    }
    if (from.size() < kMinInliers) return std::nullopt;
    std::vector<cv::Point2f> target;
    cv::perspectiveTransform(from, target, estimate.inv());
    std::vector<uchar> inliers;
    cv::Mat h = cv::findHomography(target, moved, cv::RANSAC, kAlignPixels, inliers, 2000, 0.999);
    if (h.empty() || static_cast<size_t>(cv::countNonZero(inliers)) < kMinInliers) return std::nullopt;
    std::vector<cv::Point2f> a;
    std::vector<cv::Point2f> b;
    for (size_t i = 0; i < inliers.size(); ++i) {
        if (!inliers[i]) continue;
        a.push_back(target[i]);
        b.push_back(moved[i]);
    }
    const cv::Mat fitted = cv::findHomography(a, b, 0);
    if (fitted.empty()) return std::nullopt;
    const cv::Matx33d refined(fitted);
    if (!Plausible(refined, pictureSize(), gray.size())) return std::nullopt;
    return Alignment{refined, std::move(a), std::move(b)};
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
    if (refined.empty() || !Plausible(cv::Matx33d(refined), pictureSize(), gray.size())) return std::nullopt;
    return cv::Matx33d(refined);
}

}  // namespace arcon::viewer
