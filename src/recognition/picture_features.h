#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "recognition/recognizer.h"

namespace arcon::recognition {

// Binary features of one picture: where each one sits and its 32-byte descriptor.
struct PictureFeatures {
    int width = 0;  // the picture's size, in its own pixels
    int height = 0;
    std::vector<cv::Point2f> points;  // in the picture's pixels, one per descriptor row
    cv::Mat descriptors;              // CV_8UC1, points.size() rows of kDescriptorBytes
    // Each feature's orientation, in 256ths of a turn: the turn between a photo and a target is the same
    // for all the features they share, which tells a real match from chance. Empty when unknown.
    std::vector<uint8_t> angles;
    // Each feature's size, as 16 log2 of its diameter in the picture's pixels: the ratio of a photo's
    // feature to its target's is the print's scale in the photo, the same for all features they share.
    // Empty when unknown.
    std::vector<uint8_t> scales;
    // A target's first `precise` features come from views at its full size; the others, from reduced
    // views, find small prints but place a point only to within a few pixels. Pose refinement uses the
    // precise ones. For a query all features are precise.
    size_t precise = 0;

    bool empty() const { return points.empty(); }
    size_t MemoryBytes() const;
};

inline constexpr int kDescriptorBytes = 32;

// Finds the features of an 8-bit grey picture (CV_8UC1; any size). A picture with no detail gives none.
PictureFeatures ExtractFeatures(const cv::Mat& grey, FeatureRole role);

// A stable byte form for storage: a restart reads the features back instead of computing them again.
// The version changes whenever the extraction changes, so stored features of an older kind are recomputed.
inline constexpr uint32_t kFeaturesVersion = 9;
std::vector<uint8_t> SerializeFeatures(const PictureFeatures& features);
// Invalid for bytes that are not features of this version (truncated, wrong counts, another version).
Result<PictureFeatures> ParseFeatures(std::span<const uint8_t> bytes);

}  // namespace arcon::recognition
