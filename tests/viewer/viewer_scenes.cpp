/*
 * Makes synthetic scenes whose geometry is known exactly, so that tests can compare a detected
 * pose with the truth. Pose gives the homography from picture pixels to frame pixels, WarpedInto
 * uses such a matrix to lay a picture over a TexturedPicture background, and CornerError measures
 * how far a result is off. The pictures come from seeded random numbers, so a failing scene can be
 * made again.
 */
#include "viewer/viewer_scenes.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace arcon::viewer::testing {

cv::Mat TexturedPicture(cv::Size size, uint64_t seed) {
    // The shapes below draw from this one generator in turn, so one more or one fewer draw changes
    // the shapes that follow it.
    cv::RNG rng(seed);
    cv::Mat m(size, CV_8UC3);
    rng.fill(m, cv::RNG::UNIFORM, 90, 170);
    cv::GaussianBlur(m, m, {0, 0}, 3);
    // One shape per 2500 pixels keeps the density alike across sizes: 640 x 480 gets 122.
    const int shapes = size.area() / 2500;
    for (int i = 0; i < shapes; ++i) {
        const cv::Scalar color(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point p(rng.uniform(0, size.width), rng.uniform(0, size.height));
        // The upper bound is exclusive, and the max keeps the range from being empty in narrow
        // pictures: a width of 48 gives 4 or 5, a width of 800 gives 4 to 65.
        const int r = rng.uniform(4, std::max(6, size.width / 12));
        switch (rng.uniform(0, 3)) {
            case 0:
                cv::rectangle(m, p, p + cv::Point(r, rng.uniform(4, r + 5)), color, cv::FILLED);
                break;
            case 1:
                cv::circle(m, p, r / 2, color, cv::FILLED, cv::LINE_AA);
                break;
            default:
                cv::line(m, p, p + cv::Point(rng.uniform(-r, r), rng.uniform(-r, r)), color, 3, cv::LINE_AA);
        }
    }
    return m;
}

cv::Mat WarpedInto(const cv::Mat& picture, const cv::Matx33d& h, cv::Size frame, uint64_t backgroundSeed) {
    cv::Mat out = TexturedPicture(frame, backgroundSeed);
    cv::Mat mask(picture.size(), CV_8U, cv::Scalar(255));
    cv::Mat warped;
    cv::Mat warpedMask;
    cv::warpPerspective(picture, warped, h, frame, cv::INTER_LINEAR);
    // Nearest keeps the mask at 0 or 255. Interpolated values would be non-zero just outside the
    // picture, and copyTo would then bring in edge pixels mixed with black.
    cv::warpPerspective(mask, warpedMask, h, frame, cv::INTER_NEAREST);
    warped.copyTo(out, warpedMask);
    return out;
}

cv::Matx33d Pose(cv::Size picture, cv::Size frame, double degrees, double tiltDegrees, double cover) {
    const auto w = static_cast<float>(picture.width);
    const auto hgt = static_cast<float>(picture.height);
    // The picture's corners, centred, tilted about the x axis and seen by a pinhole camera.
    const double tilt = tiltDegrees * std::numbers::pi / 180;
    const double turn = degrees * std::numbers::pi / 180;
    // At twice the longer side the camera stays in front of the tilted picture: z is at least 1.5
    // times that side, so the divisions below never meet zero.
    const double distance = 2.0 * std::max(w, hgt);
    std::vector<cv::Point2f> from{{0, 0}, {w, 0}, {w, hgt}, {0, hgt}};
    std::vector<cv::Point2f> to;
    for (const cv::Point2f& p : from) {
        const double x = p.x - w / 2;
        const double y = p.y - hgt / 2;
        const double yt = y * std::cos(tilt);
        // With a positive tilt the bottom edge is farther away and comes out shorter. Without tilt
        // z equals the distance and the points keep their places.
        const double z = distance + y * std::sin(tilt);
        const double px = x * distance / z;
        const double py = yt * distance / z;
        // As y points down, a positive angle turns the picture clockwise on the screen.
        to.emplace_back(static_cast<float>(px * std::cos(turn) - py * std::sin(turn)),
                        static_cast<float>(px * std::sin(turn) + py * std::cos(turn)));
    }
    // Scale so the larger extent covers `cover` of the frame's shorter side, centred.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const cv::Point2f& p : to) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double extent = std::max(maxX - minX, maxY - minY);
    // A cover of 0.7 in a 320 x 240 frame makes the longer side of the bounding box 168 pixels.
    const double scale = cover * std::min(frame.width, frame.height) / extent;
    for (cv::Point2f& p : to) {
        // The middle of the bounding box is centred, not the picture's own centre, which
        // perspective moves away from it.
        p.x = static_cast<float>((p.x - (minX + maxX) / 2) * scale + frame.width / 2.0);
        p.y = static_cast<float>((p.y - (minY + maxY) / 2) * scale + frame.height / 2.0);
    }
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

double CornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
    double worst = 0;
    // Corners are compared by index, so the same shape listed from another corner counts as a
    // large error.
    for (size_t i = 0; i < 4; ++i) worst = std::max(worst, static_cast<double>(cv::norm(a[i] - b[i])));
    return worst;
}

cv::Mat Solid(cv::Size size, cv::Scalar bgr) { return cv::Mat(size, CV_8UC3, bgr); }

std::filesystem::path UniqueTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp creates the folder and writes its real name over the six X's, so the pattern must be
    // writable and is itself the result.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

}  // namespace arcon::viewer::testing
