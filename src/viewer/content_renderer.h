#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "viewer/video_reader.h"
#include "viewer/view_content.h"

namespace cv::freetype {
class FreeType2;
}

namespace arcon::viewer {

// Four corners, in the order top-left, top-right, bottom-right, bottom-left of the unrotated box.
using Quad = std::array<cv::Point2f, 4>;

// An element as it was drawn over the frame.
struct DrawnElement {
    layouts::ElementKind kind = layouts::ElementKind::Vk;
    // The video-file element (its kind is not used).
    bool video = false;
    Quad quad;
    std::string link;
};

// Which slide a slideshow shows and how opaque it is, `seconds` after it was set up: it fades out over 3
// seconds from the first picture, switches to the next picture while transparent, fades in over 4 seconds,
// fades out over 4 seconds, switches, and so on. No pictures: index 0 of nothing, fading all the same.
struct SlidePhase {
    size_t index = 0;
    float alpha = 1;
};
SlidePhase SlideshowPhaseAt(double seconds, size_t count);

// The element's box in target picture pixels (origin top-left, y down).
Quad ElementQuadInPicture(const ViewElement& element, cv::Size picture);

// The target picture's corners in the frame under `pictureToFrame`.
Quad TargetCorners(cv::Size picture, const cv::Matx33d& pictureToFrame);

// Draws a content's elements over frames. The faces of the elements (captions, texts, fitted pictures) are
// made once and kept; the content must outlive the renderer.
class ContentRenderer {
public:
    explicit ContentRenderer(const ViewContent& content);
    ~ContentRenderer();
    ContentRenderer(const ContentRenderer&) = delete;
    ContentRenderer& operator=(const ContentRenderer&) = delete;

    // Draws every element over `frame` (BGR) through `pictureToFrame`, the homography from target picture
    // pixels to frame pixels, with slideshows at `seconds` of their cycle.
    std::vector<DrawnElement> Draw(cv::Mat& frame, const cv::Matx33d& pictureToFrame, double seconds);

private:
    // A video element's clip, read once through and again from the start when it ends.
    struct Clip {
        std::unique_ptr<VideoReader> reader;
        std::optional<TimedFrame> pending;
        // The face of the picture shown, and from when it shows (seconds into the clip).
        cv::Mat face;
        double shownAt = -1;
        // Known once the clip has been read to its end.
        double duration = 0;
        // Read to its end, the last picture showing.
        bool ended = false;
        bool failed = false;
    };

    // BGRA, the element's box at kFacePixelsPerUnit.
    const cv::Mat& Face(size_t element, size_t picture);
    // The video element's face at `seconds` (looping): its current picture, else the first picture for a
    // clip that cannot be read further, else a placeholder.
    const cv::Mat& VideoFace(size_t element, double seconds);
    cv::Mat FittedFace(const ViewElement& element, const cv::Mat& picture) const;
    cv::Mat MakeFace(const ViewElement& element, size_t picture);
    void PutText(cv::Mat& face, const std::string& text, cv::Scalar color, bool bold, cv::Rect box);

    const ViewContent& content_;
    cv::Ptr<cv::freetype::FreeType2> font_;
    cv::Ptr<cv::freetype::FreeType2> boldFont_;
    std::map<std::pair<size_t, size_t>, cv::Mat> faces_;
    std::map<size_t, Clip> clips_;
};

}  // namespace arcon::viewer
