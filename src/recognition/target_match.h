#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types.hpp>

#include "recognition/picture_features.h"

namespace arcon::recognition {

// A target found in a query picture.
struct TargetMatch {
    cv::Matx33d homography;              // target picture pixels -> query picture pixels
    std::array<cv::Point2f, 4> corners;  // the target's corners in the query (top-left, clockwise)
    int inliers = 0;                     // correspondences that agree with the homography
};

// Matches the query's features against one target's and verifies them geometrically: a homography found
// by RANSAC, enough correspondences agreeing with it, and an outline that a flat print can show (convex,
// not mirrored, not collapsed). Nothing when the target is not in the query.
std::optional<TargetMatch> MatchTarget(const PictureFeatures& query, const PictureFeatures& target);

// The geometric half of MatchTarget, for correspondences found another way: from[i] in the target's
// pixels shows the same spot as to[i] in the query's. With the query's features given, a placement that
// too few correspondences agree on for a match of their own is checked by matching again near it.
std::optional<TargetMatch> VerifyCorrespondences(const std::vector<cv::Point2f>& from,
                                                 const std::vector<cv::Point2f>& to,
                                                 const PictureFeatures& target,
                                                 const PictureFeatures* query = nullptr);

// For a print that too few pairs passed the ratio test for: each query feature's nearest target feature
// (queryIdx, trainIdx, Hamming distance), with no ratio test. Those that agree on one turn and scale
// between photo and target place the print; enough of them agreeing with a homography at distinct spots
// spread over it, or the pairs found near that placement, make a match. Needs both pictures' angles and
// scales.
std::optional<TargetMatch> VerifyNearestNeighbours(const PictureFeatures& query,
                                                   const PictureFeatures& target,
                                                   std::span<const cv::DMatch> nearest);

}  // namespace arcon::recognition
