#include "recognition/picture_features.h"

#include <algorithm>
#include <cstring>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace arcon::recognition {

namespace {

// Pictures are described at this longer side at most: finer detail does not survive a phone photo,
// and a bounded size bounds the time.
constexpr int kWorkSide = 640;

constexpr int kTargetFeatures = 500;
constexpr int kQueryFeatures = 2000;
// A target's pyramid spans 1.25^9 (about 7.5 times), so that a print that fills a fifth of a photo
// still meets features of its own scale; a query's spans 1.2^7 (3.6 times).
constexpr float kTargetScaleFactor = 1.25f;
constexpr int kTargetLevels = 10;
constexpr float kQueryScaleFactor = 1.2f;
constexpr int kQueryLevels = 8;
constexpr int kFastThreshold = 8;
// Candidates found for a target before they are thinned out evenly over the picture.
constexpr int kTargetCandidates = kTargetFeatures * 4;
constexpr int kSpreadGrid = 8;

constexpr char kMagic[4] = {'A', 'R', 'F', 'F'};

// Keeps the strongest keypoints cell by cell of a grid, round after round, so that features cover the
// whole target and a hidden part of it takes only its share of them.
std::vector<cv::KeyPoint> Spread(std::vector<cv::KeyPoint> keypoints, cv::Size size, size_t wanted) {
    if (keypoints.size() <= wanted) return keypoints;
    std::vector<std::vector<cv::KeyPoint>> cells(kSpreadGrid * kSpreadGrid);
    for (const auto& k : keypoints) {
        int cx = std::clamp(static_cast<int>(k.pt.x * kSpreadGrid / size.width), 0, kSpreadGrid - 1);
        int cy = std::clamp(static_cast<int>(k.pt.y * kSpreadGrid / size.height), 0, kSpreadGrid - 1);
        cells[cy * kSpreadGrid + cx].push_back(k);
    }
    for (auto& cell : cells)
        std::sort(cell.begin(), cell.end(),
                  [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
    std::vector<cv::KeyPoint> kept;
    kept.reserve(wanted);
    for (size_t round = 0; kept.size() < wanted; ++round) {
        bool any = false;
        for (auto& cell : cells) {
            if (round < cell.size() && kept.size() < wanted) {
                kept.push_back(cell[round]);
                any = true;
            }
        }
        if (!any) break;
    }
    return kept;
}

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
bool Take(std::span<const uint8_t>& in, T& value) {
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&value, in.data(), sizeof(T));
    in = in.subspan(sizeof(T));
    return true;
}

}  // namespace

size_t PictureFeatures::MemoryBytes() const {
    return sizeof(*this) + points.capacity() * sizeof(cv::Point2f) +
           descriptors.total() * descriptors.elemSize();
}

PictureFeatures ExtractFeatures(const cv::Mat& grey, FeatureRole role) {
    PictureFeatures features;
    if (grey.empty() || grey.type() != CV_8UC1) return features;
    features.width = grey.cols;
    features.height = grey.rows;

    const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(grey.cols, grey.rows));
    cv::Mat work = grey;
    if (scale < 1.0) cv::resize(grey, work, cv::Size(), scale, scale, cv::INTER_AREA);

    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    if (role == FeatureRole::Target) {
        auto orb = cv::ORB::create(kTargetCandidates, kTargetScaleFactor, kTargetLevels, 31, 0, 2,
                                   cv::ORB::HARRIS_SCORE, 31, kFastThreshold);
        orb->detect(work, keypoints);
        keypoints = Spread(std::move(keypoints), work.size(), kTargetFeatures);
        orb->compute(work, keypoints, descriptors);
    } else {
        auto orb = cv::ORB::create(kQueryFeatures, kQueryScaleFactor, kQueryLevels, 31, 0, 2,
                                   cv::ORB::HARRIS_SCORE, 31, kFastThreshold);
        orb->detectAndCompute(work, cv::noArray(), keypoints, descriptors);
    }
    if (keypoints.empty() || descriptors.rows != static_cast<int>(keypoints.size())) return features;

    features.points.reserve(keypoints.size());
    const float back = static_cast<float>(1.0 / scale);
    for (const auto& k : keypoints) features.points.emplace_back(k.pt.x * back, k.pt.y * back);
    features.descriptors = descriptors;
    return features;
}

std::vector<uint8_t> SerializeFeatures(const PictureFeatures& features) {
    std::vector<uint8_t> out;
    const uint32_t count = static_cast<uint32_t>(features.points.size());
    out.reserve(24 + count * (8 + kDescriptorBytes));
    out.resize(4);
    std::memcpy(out.data(), kMagic, 4);
    Put(out, kFeaturesVersion);
    Put(out, static_cast<int32_t>(features.width));
    Put(out, static_cast<int32_t>(features.height));
    Put(out, count);
    for (const auto& p : features.points) {
        Put(out, p.x);
        Put(out, p.y);
    }
    for (int r = 0; r < features.descriptors.rows; ++r) {
        const size_t at = out.size();
        out.resize(at + kDescriptorBytes);
        std::memcpy(out.data() + at, features.descriptors.ptr<uint8_t>(r), kDescriptorBytes);
    }
    return out;
}

Result<PictureFeatures> ParseFeatures(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return Fail(ErrorCode::Invalid, "not stored picture features");
    bytes = bytes.subspan(4);
    uint32_t version = 0, count = 0;
    int32_t width = 0, height = 0;
    if (!Take(bytes, version) || !Take(bytes, width) || !Take(bytes, height) || !Take(bytes, count))
        return Fail(ErrorCode::Invalid, "stored picture features are truncated");
    if (version != kFeaturesVersion)
        return Fail(ErrorCode::Unsupported, "stored picture features are of another version");
    if (width < 0 || height < 0 || bytes.size() != static_cast<size_t>(count) * (8 + kDescriptorBytes))
        return Fail(ErrorCode::Invalid, "stored picture features have a wrong size");
    PictureFeatures features;
    features.width = width;
    features.height = height;
    features.points.resize(count);
    for (auto& p : features.points) {
        Take(bytes, p.x);
        Take(bytes, p.y);
    }
    if (count > 0) {
        features.descriptors.create(static_cast<int>(count), kDescriptorBytes, CV_8UC1);
        std::memcpy(features.descriptors.data, bytes.data(), bytes.size());
    }
    return features;
}

}  // namespace arcon::recognition
