#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "viewer/view_content.h"

namespace arcon::viewer::testing {

// A target picture with plenty of corners: random boxes, circles and lines on a noisy background, the same
// for every seed.
cv::Mat TexturedPicture(cv::Size size, uint64_t seed);

// The picture warped by `h` into a frame of `frame` size over a different textured background.
cv::Mat WarpedInto(const cv::Mat& picture, const cv::Matx33d& h, cv::Size frame, uint64_t backgroundSeed);

// A homography that shows a `picture`-sized target in a `frame`: turned in plane by `degrees`, tilted
// back by `tiltDegrees` about its horizontal axis, covering `cover` of the frame's shorter side.
cv::Matx33d Pose(cv::Size picture, cv::Size frame, double degrees, double tiltDegrees, double cover);

// The largest corner distance between two quadrilaterals.
double CornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b);

// A solid picture.
cv::Mat Solid(cv::Size size, cv::Scalar bgr);

// A new, empty folder under the system's temporary folder, unique to this call, so that test runs side by
// side never share one.
std::filesystem::path UniqueTemporaryFolder(const std::string& prefix);

}  // namespace arcon::viewer::testing
