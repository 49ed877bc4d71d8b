#include "recognition/target_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/hal.hpp>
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
// Guided matching: a placement that this many pairs agree on is searched for more pairs, within this
// radius (query pixels) and descriptor distance, and accepted when this many of those agree.
constexpr int kTentativeInliers = 8;
constexpr float kGuidedRadius = 4.0f;
constexpr int kGuidedMaxDistance = 45;
constexpr int kMinGuidedInliers = 18;
constexpr double kMinGuidedArea = 3000;  // square query pixels
// Nearest neighbours that agree on the turn and scale between photo and target, when the ratio test left
// too few pairs: within this descriptor distance, and accepted without the guided pass when this many
// agree with the homography, at this many distinct spots (query pixels apart) whose outline covers this
// share of the print's. Photos of other prints reach about half of these counts.
constexpr float kConsistentMaxDistance = 64.0f;
constexpr int kMinConsistentInliers = 20;
constexpr size_t kMinConsistentSpots = 16;
constexpr float kDistinctSpot = 3.0f;
constexpr double kMinConsistentSpread = 0.15;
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

namespace {

// A homography from correspondences, kept when enough agree with it and the outline it gives is one a
// flat print can show.
std::optional<TargetMatch> Fit(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                               const PictureFeatures& target, int minInliers,
                               std::vector<uint8_t>* inlierMask = nullptr) {
    if (from.size() < static_cast<size_t>(minInliers) || from.size() != to.size()) return std::nullopt;
    std::vector<uint8_t> own;
    std::vector<uint8_t>& mask = inlierMask ? *inlierMask : own;
    cv::Mat h = cv::findHomography(from, to, cv::USAC_MAGSAC, kReprojectionError, mask, 1000, 0.995);
    if (h.empty()) return std::nullopt;
    int inliers = 0;
    for (uint8_t m : mask) inliers += m ? 1 : 0;
    if (inliers < minInliers) return std::nullopt;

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

// Guided matching: each target feature takes the closest query feature near where the tentative
// homography puts it, when their descriptors are close. The ratio test drops most true pairs of a small,
// soft or slanted print; a placement known roughly finds them again.
void GuidedPairs(const PictureFeatures& query, const PictureFeatures& target, const cv::Matx33d& h,
                 std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to) {
    from.clear();
    to.clear();
    if (target.points.empty() || query.points.empty()) return;
    std::vector<cv::Point2f> projected;
    cv::perspectiveTransform(target.points, projected, cv::Mat(h));
    const float cell = 2 * kGuidedRadius;
    const int cols = static_cast<int>(static_cast<float>(query.width) / cell) + 1;
    const int rows = static_cast<int>(static_cast<float>(query.height) / cell) + 1;
    std::vector<std::vector<int>> grid(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    for (size_t j = 0; j < query.points.size(); ++j) {
        const int gx = std::clamp(static_cast<int>(query.points[j].x / cell), 0, cols - 1);
        const int gy = std::clamp(static_cast<int>(query.points[j].y / cell), 0, rows - 1);
        grid[(static_cast<size_t>(gy) * static_cast<size_t>(cols)) + static_cast<size_t>(gx)].push_back(
            static_cast<int>(j));
    }
    // Each query feature answers one target feature only: the closest one.
    std::vector<int> bestTargetFor(query.points.size(), -1);
    std::vector<int> bestDistanceFor(query.points.size(), kGuidedMaxDistance + 1);
    for (size_t t = 0; t < projected.size(); ++t) {
        const cv::Point2f& p = projected[t];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0 ||
            p.x >= static_cast<float>(query.width) || p.y >= static_cast<float>(query.height))
            continue;
        const int gx = static_cast<int>(p.x / cell), gy = static_cast<int>(p.y / cell);
        const uint8_t* td = target.descriptors.ptr<uint8_t>(static_cast<int>(t));
        int best = -1, bestDistance = kGuidedMaxDistance + 1;
        for (int y = std::max(0, gy - 1); y <= std::min(rows - 1, gy + 1); ++y)
            for (int x = std::max(0, gx - 1); x <= std::min(cols - 1, gx + 1); ++x)
                for (int j :
                     grid[(static_cast<size_t>(y) * static_cast<size_t>(cols)) + static_cast<size_t>(x)]) {
                    const cv::Point2f d = query.points[static_cast<size_t>(j)] - p;
                    if (d.dot(d) > kGuidedRadius * kGuidedRadius) continue;
                    const int distance =
                        cv::hal::normHamming(td, query.descriptors.ptr<uint8_t>(j), kDescriptorBytes);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = j;
                    }
                }
        if (best >= 0 && bestDistance < bestDistanceFor[static_cast<size_t>(best)]) {
            bestDistanceFor[static_cast<size_t>(best)] = bestDistance;
            bestTargetFor[static_cast<size_t>(best)] = static_cast<int>(t);
        }
    }
    for (size_t j = 0; j < bestTargetFor.size(); ++j) {
        if (bestTargetFor[j] < 0) continue;
        from.push_back(target.points[static_cast<size_t>(bestTargetFor[j])]);
        to.push_back(query.points[j]);
    }
}

// Pairs in which each target feature answers one query feature only: the closest one offered to it.
class ClosestPairs {
public:
    // Offers farther than `limit` are never kept.
    ClosestPairs(size_t targetFeatures, float limit)
        : queryFor_(targetFeatures, -1), distanceFor_(targetFeatures, limit) {}

    void Offer(int target, int query, float distance) {
        const auto t = static_cast<size_t>(target);
        if (distance < distanceFor_[t]) {
            distanceFor_[t] = distance;
            queryFor_[t] = query;
        }
    }

    // The pairs kept, as points: from[i] in the target's pixels, to[i] in the query's.
    void Points(const PictureFeatures& target, const PictureFeatures& query, std::vector<cv::Point2f>& from,
                std::vector<cv::Point2f>& to) const {
        for (size_t t = 0; t < queryFor_.size(); ++t) {
            if (queryFor_[t] < 0) continue;
            from.push_back(target.points[t]);
            to.push_back(query.points[static_cast<size_t>(queryFor_[t])]);
        }
    }

private:
    std::vector<int> queryFor_;
    std::vector<float> distanceFor_;
};

// Query features that stand at distinct spots: a print's spot found at two levels of the query's pyramid
// is one piece of evidence, not two.
size_t DistinctSpots(const std::vector<cv::Point2f>& points, std::vector<cv::Point2f>& spots) {
    spots.clear();
    for (const auto& p : points) {
        const bool seen = std::any_of(spots.begin(), spots.end(), [&](const cv::Point2f& s) {
            const cv::Point2f d = s - p;
            return d.dot(d) < kDistinctSpot * kDistinctSpot;
        });
        if (!seen) spots.push_back(p);
    }
    return spots.size();
}

}  // namespace

std::optional<TargetMatch> VerifyNearestNeighbours(const PictureFeatures& query,
                                                   const PictureFeatures& target,
                                                   std::span<const cv::DMatch> nearest) {
    if (query.angles.size() != query.points.size() || target.angles.size() != target.points.size() ||
        query.scales.size() != query.points.size() || target.scales.size() != target.points.size())
        return std::nullopt;
    // The right pairs agree on one turn and one scale between photo and target, where chance pairs spread
    // over all of them. Turns in 16ths, scales in half octaves; a window of two by two cells catches a
    // cluster that straddles a cell's edge.
    constexpr int kTurnCells = 16, kScaleCells = 64, kScaleStep = 8;
    struct Pair {
        int query, target, turn, scale;
        float distance;
    };
    std::vector<Pair> pairs;
    pairs.reserve(nearest.size());
    std::vector<int> votes(static_cast<size_t>(kTurnCells) * kScaleCells, 0);
    for (const cv::DMatch& near : nearest) {
        if (near.distance > kConsistentMaxDistance || near.queryIdx < 0 || near.trainIdx < 0 ||
            static_cast<size_t>(near.queryIdx) >= query.points.size() ||
            static_cast<size_t>(near.trainIdx) >= target.points.size())
            continue;
        const int q = near.queryIdx, t = near.trainIdx;
        const int turn = ((query.angles[q] - target.angles[t]) & 0xFF) * kTurnCells / 256;
        const int scale =
            std::clamp((query.scales[q] - target.scales[t] + 256) / kScaleStep, 0, kScaleCells - 1);
        pairs.push_back({q, t, turn, scale, near.distance});
        ++votes[(static_cast<size_t>(turn) * kScaleCells) + static_cast<size_t>(scale)];
    }
    const auto cell = [&](int turn, int scale) {
        return votes[(static_cast<size_t>(turn % kTurnCells) * kScaleCells) + static_cast<size_t>(scale)];
    };
    int bestTurn = 0, bestScale = 0, bestVotes = 0;
    for (int turn = 0; turn < kTurnCells; ++turn)
        for (int scale = 0; scale + 1 < kScaleCells; ++scale) {
            const int sum =
                cell(turn, scale) + cell(turn, scale + 1) + cell(turn + 1, scale) + cell(turn + 1, scale + 1);
            if (sum > bestVotes) {
                bestVotes = sum;
                bestTurn = turn;
                bestScale = scale;
            }
        }
    if (bestVotes < kTentativeInliers) return std::nullopt;

    ClosestPairs closest(target.points.size(), kConsistentMaxDistance + 1);
    for (const Pair& p : pairs) {
        const bool inWindow = (p.turn == bestTurn || p.turn == (bestTurn + 1) % kTurnCells) &&
                              (p.scale == bestScale || p.scale == bestScale + 1);
        if (inWindow) closest.Offer(p.target, p.query, p.distance);
    }
    std::vector<cv::Point2f> from, to;
    closest.Points(target, query, from, to);
    std::vector<uint8_t> mask;
    auto found = Fit(from, to, target, kTentativeInliers, &mask);
    if (!found) return std::nullopt;
    std::vector<cv::Point2f> outline(found->corners.begin(), found->corners.end());
    const double area = cv::contourArea(outline);
    if (area < kMinGuidedArea) return std::nullopt;

    std::vector<cv::Point2f> agreeing, spots, hull;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) agreeing.push_back(to[i]);
    if (found->inliers >= kMinConsistentInliers && DistinctSpots(agreeing, spots) >= kMinConsistentSpots) {
        cv::convexHull(spots, hull);
        if (cv::contourArea(hull) >= kMinConsistentSpread * area) return found;
    }
    std::vector<cv::Point2f> guidedFrom, guidedTo;
    GuidedPairs(query, target, found->homography, guidedFrom, guidedTo);
    return Fit(guidedFrom, guidedTo, target, kMinGuidedInliers);
}

std::optional<TargetMatch> MatchTarget(const PictureFeatures& query, const PictureFeatures& target) {
    if (query.points.size() < kMinCorrespondences || target.points.size() < kMinCorrespondences)
        return std::nullopt;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    // A target describes the same spot in several squeezed views, so the runner-up that the ratio test
    // compares with is the closest descriptor of another spot, among the few nearest.
    matcher.knnMatch(query.descriptors, target.descriptors, knn, kNeighbours);

    ClosestPairs closest(target.points.size(), kMaxDistance + 1);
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
        closest.Offer(t, pair[0].queryIdx, pair[0].distance);
    }
    std::vector<cv::Point2f> from, to;
    closest.Points(target, query, from, to);
    auto found = VerifyCorrespondences(from, to, target, &query);
    if (found) return found;
    std::vector<cv::DMatch> nearest;
    nearest.reserve(knn.size());
    for (const auto& near : knn)
        if (!near.empty()) nearest.push_back(near[0]);
    return VerifyNearestNeighbours(query, target, nearest);
}

std::optional<TargetMatch> VerifyCorrespondences(const std::vector<cv::Point2f>& from,
                                                 const std::vector<cv::Point2f>& to,
                                                 const PictureFeatures& target,
                                                 const PictureFeatures* query) {
    if (from.size() < (query ? static_cast<size_t>(kTentativeInliers) : kMinCorrespondences))
        return std::nullopt;
    auto found = Fit(from, to, target, query ? kTentativeInliers : kMinInliers);
    if (!found || found->inliers >= kMinInliers) return found;
    // Too few pairs passed the ratio test for a match of their own, but they place the print: the pairs
    // found near that placement decide. A print within the sizes looked for covers this much at least,
    // and a placement squeezed smaller would gather chance pairs from the whole target.
    std::vector<cv::Point2f> outline(found->corners.begin(), found->corners.end());
    if (cv::contourArea(outline) < kMinGuidedArea) return std::nullopt;
    std::vector<cv::Point2f> guidedFrom, guidedTo;
    GuidedPairs(*query, target, found->homography, guidedFrom, guidedTo);
    return Fit(guidedFrom, guidedTo, target, kMinGuidedInliers);
}

}  // namespace arcon::recognition
