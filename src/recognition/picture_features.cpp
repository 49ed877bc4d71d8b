#include "recognition/picture_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace arcon::recognition {

namespace {

// Targets are described at this longer side at most: finer detail does not survive a phone photo, and
// a bounded size bounds the time and the number of features worth keeping.
constexpr int kTargetSide = 480;
// Query pictures are described at this longer side at most, then enlarged twice so that a print that
// covers only a fifth of the photo still shows features of a size ORB finds.
constexpr int kQuerySide = 640;
constexpr double kQueryEnlarge = 2.0;

constexpr int kQueryFeatures = 1500;
// A target's pyramid spans 1.3^5 (3.7 times), a query's 1.3^6 (4.8 times, from twice the photo's size
// down to 0.4 of it): together a print from a fifth of the photo's shorter side up to all of it meets
// features of its own scale.
constexpr float kScaleFactor = 1.3f;
constexpr int kTargetLevels = 6;
constexpr int kQueryLevels = 7;
constexpr int kFastThreshold = 10;
constexpr int kQueryFastThreshold = 6;
constexpr int kSpreadGrid = 8;

// A print seen at a slant is squeezed along one direction; ORB copes with turns and scale but not with
// that, so a target is also described in views squeezed by these factors along a few directions (the
// view of a print tilted by 45 and 60 degrees). A print that covers a fifth of a photo is also small and
// soft there, and ORB's own pyramid, which leaves a band as wide as its patch unused at each level's edge
// and does not blur, shows little of the target at that size: so each view is also described reduced
// and slightly blurred, padded by mirroring. Each view keeps its share of the target's features; the
// views at full size come first (their points are the precise ones).
struct View {
    double squeeze;    // 1 / cos(tilt)
    double direction;  // degrees
    int features;
    double reduce = 1.0;  // the view is made this much smaller...
    double soften = 0.0;  // ...and blurred by this sigma, in its own pixels
    int levels = kTargetLevels;
};
constexpr View kViews[] = {
    // At full size: as printed, then about 45 and about 60 degrees.
    {1.0, 0, 150},
    {1.414, 0, 55},
    {1.414, 60, 55},
    {1.414, 120, 55},
    {2.0, 0, 45},
    {2.0, 45, 45},
    {2.0, 90, 45},
    {2.0, 135, 45},
    // Reduced, for a print of 100 to 200 photo pixels across.
    {1.0, 0, 120, 2.5, 1.0, 2},
    {1.0, 0, 80, 4.0, 0.8, 2},
    {1.414, 0, 40, 2.5, 1.0, 2},
    {1.414, 60, 40, 2.5, 1.0, 2},
    {1.414, 120, 40, 2.5, 1.0, 2},
    {2.0, 0, 30, 2.5, 1.0, 2},
    {2.0, 45, 30, 2.5, 1.0, 2},
    {2.0, 90, 30, 2.5, 1.0, 2},
    {2.0, 135, 30, 2.5, 1.0, 2},
    // Reduced and blurred more, for a small print that is also out of focus, seen square on or at a slant,
    // and one reduced further, for the smallest.
    {1.0, 0, 60, 2.5, 2.0, 2},
    {1.414, 0, 25, 2.5, 2.0, 2},
    {1.414, 60, 25, 2.5, 2.0, 2},
    {1.414, 120, 25, 2.5, 2.0, 2},
    {2.0, 0, 20, 2.5, 2.0, 2},
    {2.0, 45, 20, 2.5, 2.0, 2},
    {2.0, 90, 20, 2.5, 2.0, 2},
    {2.0, 135, 20, 2.5, 2.0, 2},
    {1.0, 0, 40, 4.0, 1.5, 2},
};
constexpr int kPad = 32;  // reduced views' mirrored border, as wide as ORB's patch
// A view reduced below this many pixels on a side has nothing left to describe.
constexpr int kMinReducedSide = 16;

constexpr char kMagic[4] = {'A', 'R', 'F', 'F'};

// Keeps the strongest keypoints cell by cell of a grid, round after round, so that features cover the
// whole target and a hidden part of it takes only its share of them.
std::vector<cv::KeyPoint> Spread(std::vector<cv::KeyPoint> keypoints, cv::Size size, size_t wanted) {
    if (keypoints.size() <= wanted) return keypoints;
    std::vector<std::vector<cv::KeyPoint>> cells(size_t{kSpreadGrid} * kSpreadGrid);
    for (const auto& k : keypoints) {
        int cx = std::clamp(static_cast<int>(k.pt.x * kSpreadGrid / static_cast<float>(size.width)), 0,
                            kSpreadGrid - 1);
        int cy = std::clamp(static_cast<int>(k.pt.y * kSpreadGrid / static_cast<float>(size.height)), 0,
                            kSpreadGrid - 1);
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
           descriptors.total() * descriptors.elemSize() + angles.capacity() + scales.capacity();
}

namespace {

cv::Ptr<cv::ORB> MakeOrb(int features, int levels, int fastThreshold = kFastThreshold) {
    return cv::ORB::create(features, kScaleFactor, levels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31,
                           fastThreshold);
}

// The features of one squeezed view of a target, their points in the target's own pixels.
uint8_t Angle(float degrees) {
    return static_cast<uint8_t>(static_cast<int>(std::lround(degrees * 256.0f / 360.0f)) & 0xFF);
}

// A feature's diameter in the picture's own pixels, as 16 log2 of it.
uint8_t Size(double pixels) {
    return static_cast<uint8_t>(std::clamp(std::lround(16.0 * std::log2(std::max(pixels, 1.0))), 0L, 255L));
}

void DescribeView(const cv::Mat& work, const View& view, double toTarget, std::vector<cv::Point2f>& points,
                  std::vector<uint8_t>& angles, std::vector<uint8_t>& scales,
                  std::vector<cv::Mat>& descriptors) {
    cv::Mat picture = work;
    cv::Mat mask;  // where the picture proper lies in the view, away from the edge of the canvas
    // The view: turned by the direction, then squeezed along x (blurred first so it does not alias).
    cv::Matx23d affine(1, 0, 0, 0, 1, 0);
    if (view.squeeze > 1.0) {
        const cv::Point2f centre(static_cast<float>(work.cols) / 2, static_cast<float>(work.rows) / 2);
        cv::Mat turn = cv::getRotationMatrix2D(centre, view.direction, 1.0);
        // The canvas is enlarged so that no corner is cut off.
        const double a = view.direction * CV_PI / 180;
        const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
        const cv::Size turned(static_cast<int>(work.cols * c + work.rows * s + 1),
                              static_cast<int>(work.cols * s + work.rows * c + 1));
        turn.at<double>(0, 2) += (turned.width - work.cols) / 2.0;
        turn.at<double>(1, 2) += (turned.height - work.rows) / 2.0;
        cv::Mat rotated, rotatedMask;
        cv::warpAffine(work, rotated, turn, turned, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::warpAffine(cv::Mat(work.size(), CV_8UC1, cv::Scalar(255)), rotatedMask, turn, turned,
                       cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        const double sigma = 0.8 * std::sqrt(view.squeeze * view.squeeze - 1);
        cv::GaussianBlur(rotated, rotated, cv::Size(0, 0), sigma, 0.01);
        cv::resize(rotated, picture, cv::Size(), 1.0 / view.squeeze, 1.0, cv::INTER_LINEAR);
        cv::resize(rotatedMask, mask, picture.size(), 0, 0, cv::INTER_NEAREST);
        cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 3);
        affine = cv::Matx23d(turn.ptr<double>());
        for (int j = 0; j < 3; ++j) affine(0, j) /= view.squeeze;
    }
    if (view.reduce > 1.0) {
        if (std::min(picture.cols, picture.rows) < view.reduce * kMinReducedSide) return;
        if (mask.empty()) mask = cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255));
        cv::Mat small, smallMask;
        cv::resize(picture, small, cv::Size(), 1.0 / view.reduce, 1.0 / view.reduce, cv::INTER_AREA);
        if (view.soften > 0) cv::GaussianBlur(small, small, cv::Size(0, 0), view.soften);
        cv::resize(mask, smallMask, small.size(), 0, 0, cv::INTER_NEAREST);
        cv::copyMakeBorder(small, picture, kPad, kPad, kPad, kPad, cv::BORDER_REFLECT_101);
        cv::copyMakeBorder(smallMask, mask, kPad, kPad, kPad, kPad, cv::BORDER_CONSTANT, cv::Scalar(0));
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 3; ++j) affine(i, j) /= view.reduce;
            affine(i, 2) += kPad;
        }
    }
    std::vector<cv::KeyPoint> keypoints;
    auto orb = MakeOrb(view.features * 4, view.levels);
    orb->detect(picture, keypoints, mask);
    keypoints = Spread(std::move(keypoints), picture.size(), static_cast<size_t>(view.features));
    cv::Mat d;
    orb->compute(picture, keypoints, d);
    if (keypoints.empty() || d.rows != static_cast<int>(keypoints.size())) return;
    cv::Matx33d back = cv::Matx33d(affine(0, 0), affine(0, 1), affine(0, 2), affine(1, 0), affine(1, 1),
                                   affine(1, 2), 0, 0, 1)
                           .inv();
    for (const auto& k : keypoints) {
        const cv::Vec3d p = back * cv::Vec3d(k.pt.x, k.pt.y, 1);
        points.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
        // In the target's frame: the view was turned by its direction, and so were its features.
        angles.push_back(Angle(k.angle + static_cast<float>(view.direction)));
        // A squeezed view shrinks one direction only: its features stand for the mean of both.
        scales.push_back(Size(k.size * view.reduce * std::sqrt(view.squeeze) * toTarget));
    }
    descriptors.push_back(d);
}

}  // namespace

PictureFeatures ExtractFeatures(const cv::Mat& grey, FeatureRole role) {
    PictureFeatures features;
    if (grey.empty() || grey.type() != CV_8UC1) return features;
    features.width = grey.cols;
    features.height = grey.rows;

    const int side = role == FeatureRole::Target ? kTargetSide : kQuerySide;
    const double scale = std::min(1.0, static_cast<double>(side) / std::max(grey.cols, grey.rows));
    cv::Mat work = grey;
    if (scale < 1.0) cv::resize(grey, work, cv::Size(), scale, scale, cv::INTER_AREA);

    std::vector<cv::Point2f> points;
    std::vector<uint8_t> angles, scales;
    cv::Mat descriptors;
    double back = 1.0 / scale;
    if (role == FeatureRole::Target) {
        std::vector<cv::Mat> parts;
        for (const View& view : kViews) {
            DescribeView(work, view, back, points, angles, scales, parts);
            if (view.reduce == 1.0) features.precise = points.size();
        }
        if (!parts.empty()) cv::vconcat(parts, descriptors);
    } else {
        cv::Mat enlarged;
        cv::resize(work, enlarged, cv::Size(), kQueryEnlarge, kQueryEnlarge, cv::INTER_LINEAR);
        back /= kQueryEnlarge;
        std::vector<cv::KeyPoint> keypoints;
        MakeOrb(kQueryFeatures, kQueryLevels, kQueryFastThreshold)
            ->detectAndCompute(enlarged, cv::noArray(), keypoints, descriptors);
        if (descriptors.rows != static_cast<int>(keypoints.size())) return features;
        for (const auto& k : keypoints) {
            points.push_back(k.pt);
            angles.push_back(Angle(k.angle));
            scales.push_back(Size(k.size * back));
        }
    }
    if (points.empty() || descriptors.rows != static_cast<int>(points.size())) return features;

    features.points.reserve(points.size());
    for (const auto& p : points)
        features.points.emplace_back(static_cast<float>(p.x * back), static_cast<float>(p.y * back));
    features.descriptors = descriptors;
    features.angles = std::move(angles);
    features.scales = std::move(scales);
    if (role == FeatureRole::Query) features.precise = features.points.size();
    return features;
}

std::vector<uint8_t> SerializeFeatures(const PictureFeatures& features) {
    std::vector<uint8_t> out;
    const uint32_t count = static_cast<uint32_t>(features.points.size());
    out.reserve(28 + count * (8 + 2 + kDescriptorBytes));
    out.resize(4);
    std::memcpy(out.data(), kMagic, 4);
    Put(out, kFeaturesVersion);
    Put(out, static_cast<int32_t>(features.width));
    Put(out, static_cast<int32_t>(features.height));
    Put(out, count);
    Put(out, static_cast<uint32_t>(features.precise));
    for (const auto& p : features.points) {
        Put(out, p.x);
        Put(out, p.y);
    }
    for (uint32_t i = 0; i < count; ++i) out.push_back(i < features.angles.size() ? features.angles[i] : 0);
    for (uint32_t i = 0; i < count; ++i) out.push_back(i < features.scales.size() ? features.scales[i] : 0);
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
    uint32_t version = 0, count = 0, precise = 0;
    int32_t width = 0, height = 0;
    if (!Take(bytes, version)) return Fail(ErrorCode::Invalid, "stored picture features are truncated");
    if (version != kFeaturesVersion)
        return Fail(ErrorCode::Unsupported, "stored picture features are of another version");
    if (!Take(bytes, width) || !Take(bytes, height) || !Take(bytes, count) || !Take(bytes, precise))
        return Fail(ErrorCode::Invalid, "stored picture features are truncated");
    if (width < 0 || height < 0 || precise > count ||
        bytes.size() != static_cast<size_t>(count) * (8 + 2 + kDescriptorBytes))
        return Fail(ErrorCode::Invalid, "stored picture features have a wrong size");
    PictureFeatures features;
    features.width = width;
    features.height = height;
    features.precise = precise;
    features.points.resize(count);
    for (auto& p : features.points) {
        Take(bytes, p.x);
        Take(bytes, p.y);
    }
    features.angles.assign(bytes.begin(), bytes.begin() + count);
    bytes = bytes.subspan(count);
    features.scales.assign(bytes.begin(), bytes.begin() + count);
    bytes = bytes.subspan(count);
    if (count > 0) {
        features.descriptors.create(static_cast<int>(count), kDescriptorBytes, CV_8UC1);
        std::memcpy(features.descriptors.data, bytes.data(), bytes.size());
    }
    return features;
}

}  // namespace arcon::recognition
