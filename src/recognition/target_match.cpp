#include "recognition/target_match.h"

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace arcon::recognition {

namespace {

// Lowe's ratio: the best match must be clearly better than the second best to count.
constexpr float kRatio = 0.8f;
constexpr int kNeighbours = 8;
// Target pixels. Copies of a spot from a reduced view land a few pixels off its copy at full size.
constexpr float kSameSpot = 8.0f;
constexpr float kMaxDistance = 80.0f;  // of 256 bits
constexpr size_t kMinCorrespondences = 12;
constexpr int kMinInliers = 15;
// In query pixels; a 640 x 480 photo keeps its features within a few pixels of the model.
constexpr double kReprojectionError = 6.0;
// The outline must cover at least this many square pixels of the query.
constexpr double kMinOutlineArea = 400.0;

bool PlausibleOutline(const std::array<cv::Point2f, 4>& c) {
    for (const auto& p : c)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Convex and clockwise in image coordinates (y down), like the target's own corners: a mirrored or
    // folded outline is not a view of a flat print.
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f& a = c[i];
        const cv::Point2f& b = c[(i + 1) % 4];
        const cv::Point2f& d = c[(i + 2) % 4];
        double cross =
            static_cast<double>(b.x - a.x) * (d.y - b.y) - static_cast<double>(b.y - a.y) * (d.x - b.x);
        if (cross <= 0) return false;
    }
    std::vector<cv::Point2f> outline(c.begin(), c.end());
    return cv::contourArea(outline) >= kMinOutlineArea;
}

}  // namespace

std::optional<TargetMatch> MatchTarget(const PictureFeatures& query, const PictureFeatures& target) {
    if (query.points.size() < kMinCorrespondences || target.points.size() < kMinCorrespondences)
        return std::nullopt;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    // A target describes the same spot in several squeezed views, so the runner-up that the ratio test
    // compares with is the closest descriptor of another spot, among the few nearest.
    matcher.knnMatch(query.descriptors, target.descriptors, knn, kNeighbours);

    // Each target feature may answer one query feature only: the closest one.
    std::vector<int> bestQueryFor(target.points.size(), -1);
    std::vector<float> bestDistanceFor(target.points.size(), kMaxDistance + 1);
    for (const auto& pair : knn) {
        if (pair.empty() || pair[0].distance > kMaxDistance) continue;
        const int t = pair[0].trainIdx;
        const cv::Point2f& spot = target.points[t];
        const cv::DMatch* second = nullptr;
        for (size_t j = 1; j < pair.size() && !second; ++j) {
            const cv::Point2f d = target.points[pair[j].trainIdx] - spot;
            if (d.dot(d) > kSameSpot * kSameSpot) second = &pair[j];
        }
        // With every neighbour showing the same spot, the nearest other spot is at least as far as the
        // last of them.
        const float secondDistance = second ? second->distance : pair.back().distance;
        if (pair.size() > 1 && pair[0].distance > kRatio * secondDistance) continue;
        if (pair[0].distance < bestDistanceFor[t]) {
            bestDistanceFor[t] = pair[0].distance;
            bestQueryFor[t] = pair[0].queryIdx;
        }
    }
    std::vector<cv::Point2f> from, to;
    for (size_t t = 0; t < bestQueryFor.size(); ++t) {
        if (bestQueryFor[t] < 0) continue;
        from.push_back(target.points[t]);
        to.push_back(query.points[bestQueryFor[t]]);
    }
    return VerifyCorrespondences(from, to, target);
}

std::optional<TargetMatch> VerifyCorrespondences(const std::vector<cv::Point2f>& from,
                                                 const std::vector<cv::Point2f>& to,
                                                 const PictureFeatures& target) {
    if (from.size() < kMinCorrespondences || from.size() != to.size()) return std::nullopt;
    std::vector<uint8_t> mask;
    cv::Mat h = cv::findHomography(from, to, cv::USAC_MAGSAC, kReprojectionError, mask, 1000, 0.995);
    if (h.empty()) return std::nullopt;
    int inliers = 0;
    for (uint8_t m : mask) inliers += m ? 1 : 0;
    if (inliers < kMinInliers) return std::nullopt;

    TargetMatch match;
    match.homography = cv::Matx33d(h);
    match.inliers = inliers;
    const float w = static_cast<float>(target.width), ht = static_cast<float>(target.height);
    std::vector<cv::Point2f> corners{{0, 0}, {w, 0}, {w, ht}, {0, ht}}, projected;
    cv::perspectiveTransform(corners, projected, h);
    for (int i = 0; i < 4; ++i) match.corners[i] = projected[i];
    if (!PlausibleOutline(match.corners)) return std::nullopt;
    return match;
}

}  // namespace arcon::recognition
