#pragma once

// Synthetic target pictures and photos of them, for the recognition tests and benchmarks. Everything is
// drawn from fixed seeds: a target is a poster of shapes, lines and words over a colour gradient; a photo
// shows it warped by a camera view (in-plane rotation, tilt, scale), partly hidden, over clutter, under
// other lighting and white balance, blurred, noisy and saved as JPEG.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace arcon::testing {

inline double Uniform(std::mt19937& rng, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967296.0);
}

inline cv::Scalar RandomColour(std::mt19937& rng) {
    return cv::Scalar(Uniform(rng, 0, 255), Uniform(rng, 0, 255), Uniform(rng, 0, 255));
}

// A poster: colour clouds (random grids of three sizes, smoothly enlarged), then shapes, lines and words in
// random colours. BGR, 8 bits.
inline cv::Mat DrawPoster(uint32_t seed, cv::Size size) {
    std::mt19937 rng(seed);
    cv::Mat picture(size, CV_32FC3, cv::Scalar::all(0));
    for (int cells : {4, 12, 36}) {
        cv::Mat grid(cells * size.height / size.width + 2, cells + 1, CV_32FC3);
        for (int y = 0; y < grid.rows; ++y)
            for (int x = 0; x < grid.cols; ++x)
                grid.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(Uniform(rng, 0, 255)),
                                                     static_cast<float>(Uniform(rng, 0, 255)),
                                                     static_cast<float>(Uniform(rng, 0, 255)));
        cv::Mat enlarged;
        cv::resize(grid, enlarged, size, 0, 0, cv::INTER_CUBIC);
        picture += enlarged * (1.0 / 3);
    }
    picture.convertTo(picture, CV_8UC3);
    const int side = std::min(size.width, size.height);
    const int shapes = 50 + static_cast<int>(rng() % 30);
    for (int i = 0; i < shapes; ++i) {
        const cv::Point c(static_cast<int>(rng() % size.width), static_cast<int>(rng() % size.height));
        const int r = std::max(3, static_cast<int>(Uniform(rng, 0.02, 0.1) * side));
        const cv::Scalar colour = RandomColour(rng);
        switch (rng() % 5) {
            case 0:
                cv::circle(picture, c, r, colour, cv::FILLED, cv::LINE_AA);
                break;
            case 1:
                cv::rectangle(picture, cv::Rect(c.x, c.y, r, r * 2 / 3 + 2), colour, cv::FILLED);
                break;
            case 2: {
                std::vector<cv::Point> triangle{c, c + cv::Point(r, r / 3), c + cv::Point(r / 4, r)};
                cv::fillConvexPoly(picture, triangle, colour, cv::LINE_AA);
                break;
            }
            case 3:
                cv::line(
                    picture, c,
                    cv::Point(static_cast<int>(rng() % size.width), static_cast<int>(rng() % size.height)),
                    colour, 1 + static_cast<int>(rng() % 4), cv::LINE_AA);
                break;
            default: {
                static const char* kWords[] = {"ARCON", "poster", "42",  "Stage",
                                               "Zone",  "mix",    "KLT", "wave"};
                cv::putText(picture, kWords[rng() % 8], c, cv::FONT_HERSHEY_SIMPLEX,
                            Uniform(rng, 0.3, 1.0) * side / 300.0, colour, 1 + static_cast<int>(rng() % 3),
                            cv::LINE_AA);
            }
        }
    }
    return picture;
}

inline cv::Mat Grey(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// How hard a photo is; each value is drawn up to its maximum.
struct PhotoConditions {
    double maxTiltDegrees = 60;
    double minCoverage = 0.2;  // the target's outline spans this share of the frame's shorter side...
    double maxCoverage = 1.0;  // ...up to this one
    double maxHidden = 0.3;    // share of the target covered by something else
    double maxBlurSigma = 1.5;
    double maxNoise = 6;
    int jpegQuality = 50;
};

struct Photo {
    cv::Mat grey;                   // the decoded JPEG, as a recogniser sees it
    std::vector<uint8_t> jpeg;      // the file
    std::vector<cv::Point2f> quad;  // where the target's corners landed
    // The conditions drawn for this photo, to break results down by them.
    double tiltDegrees = 0;
    double coverage = 0;
    double hidden = 0;
    double blurSigma = 0;
};

// A photo of the target (BGR) on a background (BGR, the frame's size) under random conditions.
inline Photo TakePhoto(const cv::Mat& target, const cv::Mat& background, uint32_t seed,
                       const PhotoConditions& conditions = {}) {
    std::mt19937 rng(seed);
    const cv::Size frame = background.size();
    cv::Mat shown = target.clone();

    // Part of the print is hidden: a band along one of its sides, in the target's own coordinates.
    const double hidden = Uniform(rng, 0, conditions.maxHidden);
    if (hidden > 0.01) {
        const int side = static_cast<int>(rng() % 4);
        cv::Rect band = side < 2 ? cv::Rect(0, 0, static_cast<int>(target.cols * hidden), target.rows)
                                 : cv::Rect(0, 0, target.cols, static_cast<int>(target.rows * hidden));
        if (side == 1) band.x = target.cols - band.width;
        if (side == 3) band.y = target.rows - band.height;
        shown(band).setTo(RandomColour(rng));
        cv::Mat texture(band.size(), CV_8UC3);
        cv::randu(texture, cv::Scalar::all(0), cv::Scalar::all(40));
        shown(band) += texture;
    }

    // The camera: the print tilted about a random axis in its plane, turned in-plane, seen with a focal
    // length of the frame's width.
    const double tilt = Uniform(rng, 0, conditions.maxTiltDegrees) * CV_PI / 180;
    const double axis = Uniform(rng, 0, 2 * CV_PI), spin = Uniform(rng, 0, 2 * CV_PI);
    const double f = frame.width;
    std::vector<cv::Point2f> corners{{0, 0},
                                     {static_cast<float>(target.cols), 0},
                                     {static_cast<float>(target.cols), static_cast<float>(target.rows)},
                                     {0, static_cast<float>(target.rows)}};
    auto project = [&](double scale) {
        std::vector<cv::Point2f> out;
        for (const auto& c : corners) {
            double x = (c.x - target.cols / 2.0) * scale, y = (c.y - target.rows / 2.0) * scale;
            // Rotate into the tilt axis, tilt about it, rotate back, then spin.
            double u = x * std::cos(-axis) - y * std::sin(-axis),
                   v = x * std::sin(-axis) + y * std::cos(-axis);
            double z = v * std::sin(tilt);
            v = v * std::cos(tilt);
            x = u * std::cos(axis + spin) - v * std::sin(axis + spin);
            y = u * std::sin(axis + spin) + v * std::cos(axis + spin);
            out.emplace_back(static_cast<float>(f * x / (f + z)), static_cast<float>(f * y / (f + z)));
        }
        return out;
    };
    std::vector<cv::Point2f> unit = project(1.0);
    cv::Rect2f box = cv::boundingRect(unit);
    const double coverage = Uniform(rng, conditions.minCoverage, conditions.maxCoverage);
    const double scale = coverage * std::min(frame.width, frame.height) / std::max(box.width, box.height);
    std::vector<cv::Point2f> quad = project(scale);
    box = cv::boundingRect(quad);
    const double dx = Uniform(rng, -box.x, frame.width - box.x - box.width);
    const double dy = Uniform(rng, -box.y, frame.height - box.y - box.height);
    for (auto& q : quad) q += cv::Point2f(static_cast<float>(dx), static_cast<float>(dy));

    const cv::Mat h = cv::getPerspectiveTransform(corners, quad);
    cv::Mat photo = background.clone();
    cv::Mat mask(target.size(), CV_8UC1, cv::Scalar(255)), warpedMask;
    cv::Mat warped;
    cv::warpPerspective(shown, warped, h, frame, cv::INTER_LINEAR);
    cv::warpPerspective(mask, warpedMask, h, frame, cv::INTER_LINEAR);
    warped.copyTo(photo, warpedMask);

    // Light: a gain that changes across the frame, an offset, and a white balance per channel.
    const double gain = Uniform(rng, 0.7, 1.2), slope = Uniform(rng, -0.3, 0.3),
                 offset = Uniform(rng, -25, 25);
    const cv::Vec3d balance(Uniform(rng, 0.8, 1.2), Uniform(rng, 0.8, 1.2), Uniform(rng, 0.8, 1.2));
    cv::Mat lit(frame, CV_32FC3);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const double g = gain + slope * (static_cast<double>(x) / frame.width - 0.5);
            const cv::Vec3b p = photo.at<cv::Vec3b>(y, x);
            lit.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(p[0] * g * balance[0] + offset),
                                                static_cast<float>(p[1] * g * balance[1] + offset),
                                                static_cast<float>(p[2] * g * balance[2] + offset));
        }
    const double sigma = Uniform(rng, 0, conditions.maxBlurSigma);
    if (sigma > 0.2) cv::GaussianBlur(lit, lit, cv::Size(), sigma);
    cv::Mat noise(frame, CV_32FC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(Uniform(rng, 0, conditions.maxNoise)));
    lit += noise;
    lit.convertTo(photo, CV_8UC3);

    Photo out;
    out.tiltDegrees = tilt * 180 / CV_PI;
    out.coverage = coverage;
    out.hidden = hidden;
    out.blurSigma = sigma;
    cv::imencode(".jpg", photo, out.jpeg, {cv::IMWRITE_JPEG_QUALITY, conditions.jpegQuality});
    out.grey = cv::imdecode(out.jpeg, cv::IMREAD_GRAYSCALE);
    out.quad = quad;
    return out;
}

// Clutter for behind a target: another poster, blurred a little, so that it is not any target itself.
inline cv::Mat DrawClutter(uint32_t seed, cv::Size size) {
    cv::Mat clutter = DrawPoster(seed ^ 0x5A5A5A5Au, size);
    cv::GaussianBlur(clutter, clutter, cv::Size(), 2.0);
    return clutter;
}

}  // namespace arcon::testing
