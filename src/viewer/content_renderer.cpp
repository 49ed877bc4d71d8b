/*
 * Draws the elements of a content over a camera or video frame by warping flat BGRA pictures,
 * called faces, through a homography. Draw() works out where each element's box lands, takes its
 * face from Face() or VideoFace(), warps it into a patch the size of the visible region and blends
 * that patch into the frame. Still faces are made at first use and kept by element and picture
 * index, so later changes to the content do not reach them. Clips keep a reader and their current
 * picture between calls, which makes drawing at rising times cheap and going back in time costly.
 */
#include "viewer/content_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "layouts/construction_area.h"
#include "layouts/element_face.h"
#include "platform/ui/aspect_fit.h"

namespace arcon::viewer {

namespace {

using layouts::ElementKind;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Face pixels per construction area unit; a face is drawn at this resolution and warped into the frame.
constexpr int kFacePixelsPerUnit = 2;
constexpr int kFaceSide = static_cast<int>(layouts::kElementSize.x) * kFacePixelsPerUnit;
// Pictures a video element decodes at most for one drawing, so a jump far into a long clip cannot stall.
constexpr int kMaxClipSteps = 2000;

// The element's scale is left out on purpose of the resolution: it enters through the quad, so a
// scaled element stretches the same number of face pixels. The size is cut to whole units before
// it is multiplied.
cv::Size FaceSize(const ViewElement& e) {
    return {static_cast<int>(e.size.x) * kFacePixelsPerUnit, static_cast<int>(e.size.y) * kFacePixelsPerUnit};
}

// Both in seconds. The first fade-out has its own length; after it, one full cycle is a fade-in
// and a fade-out of kFade each, 8 seconds together.
constexpr double kFirstFadeOut = 3;
constexpr double kFade = 4;

// OpenCV pictures here hold blue first and run from 0 to 255, while the engine colour is scaled up
// from a range of 0 to 1.
cv::Scalar Bgra(engine::Color c) { return {c.b * 255.0, c.g * 255.0, c.r * 255.0, c.a * 255.0}; }

const cv::Scalar kPlaceholderFill{235, 235, 235, 255};
const cv::Scalar kPlaceholderFrame{90, 90, 90, 255};

cv::Matx33d FaceToPicture(const Quad& pictureQuad, cv::Size faceSize) {
    const auto w = static_cast<float>(faceSize.width);
    const auto h = static_cast<float>(faceSize.height);
    // The corners must run in the same order as those of Quad, because getPerspectiveTransform
    // pairs them by index; another order would mirror or turn the face.
    const cv::Point2f face[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    return cv::getPerspectiveTransform(face, pictureQuad.data());
}

// Blends a BGRA patch over the frame's region at `origin`, its alpha scaled by `opacity`.
void BlendOver(cv::Mat& frame, const cv::Mat& patch, cv::Point origin, float opacity) {
    // Full opacity is 256, not 255, so that the shift by 8 leaves an alpha of 255 unchanged. At
    // opacity 0.5 the scale is 128 and an alpha of 255 becomes 127.
    const int scale = static_cast<int>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 256));
    if (scale == 0) return;
    for (int y = 0; y < patch.rows; ++y) {
        const uint8_t* src = patch.ptr<uint8_t>(y);
        // The frame has three bytes per pixel and the patch four. Nothing is clipped here: the
        // patch must lie wholly inside the frame, which Draw() ensures by cutting the bounds to
        // the frame first.
        uint8_t* dst = frame.ptr<uint8_t>(origin.y + y) + static_cast<ptrdiff_t>(origin.x) * 3;
        for (int x = 0; x < patch.cols; ++x, src += 4, dst += 3) {
            const int a = src[3] * scale >> 8;
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>((src[c] * a + dst[c] * (255 - a) + 127) / 255);
        }
    }
}

// Splits a text into lines that fit `width` at the font's height, breaking at spaces and, for words too
// long for a line, between characters.
std::vector<std::string> WrapText(cv::freetype::FreeType2& font, const std::string& text, int height,
                                  int width) {
    auto fits = [&](const std::string& s) {
        int baseline = 0;
        return font.getTextSize(s, height, -1, &baseline).width <= width;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end, so an empty text gives one empty line and a closing line
    // break gives an empty last line. The same form below lets an empty paragraph keep its line.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t wordStart = 0;
        while (wordStart <= paragraph.size()) {
            const size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
            std::string word = paragraph.substr(wordStart, wordEnd - wordStart);
            wordStart = wordEnd + 1;
            std::string joined = line;
            if (!joined.empty()) joined += ' ';
            joined += word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
            // A word longer than a line is cut between UTF-8 characters.
            while (!word.empty() && !fits(word)) {
                size_t cut = word.size();
                // Bytes of the form 10xxxxxx continue a UTF-8 character, so the inner loop steps
                // back to a byte that begins one. For a two-byte character at the end, the cut
                // moves from behind it to its first byte, never between the two.
                do {
                    do --cut;
                    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80);
                } while (cut > 0 && !fits(word.substr(0, cut)));
                // Not even the first character fits. The whole rest goes out as one line that is
                // too wide, since cutting nothing off would loop for ever.
                if (cut == 0) cut = word.size();
                lines.push_back(word.substr(0, cut));
                word = word.substr(cut);
            }
            // The remainder of a cut word opens the next line, so following words can still join
            // it.
            line = word;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

SlidePhase SlideshowPhaseAt(double seconds, size_t count) {
    SlidePhase phase;
    if (seconds < kFirstFadeOut) {
        // Negative times count as 0, so the first picture starts fully opaque.
        phase.alpha = static_cast<float>(1 - std::max(seconds, 0.0) / kFirstFadeOut);
        return phase;
    }
    const double cycle = 2 * kFade;
    const double since = seconds - kFirstFadeOut;
    // Counts the fade-outs finished so far, the first one included, and each of them moves on by
    // one slide. At 12 seconds with 3 pictures, 9 seconds have passed since the first, giving 2
    // fade-outs, index 2, 1 second into the fade-in and an alpha of 0.25.
    const auto fadeOuts = static_cast<size_t>(std::floor(since / cycle)) + 1;
    const double into = since - cycle * static_cast<double>(fadeOuts - 1);
    phase.index = count == 0 ? 0 : fadeOuts % count;
    phase.alpha = static_cast<float>(into < kFade ? into / kFade : 1 - (into - kFade) / kFade);
    return phase;
}

Quad ElementQuadInPicture(const ViewElement& element, cv::Size picture) {
    const float halfW = element.size.x / 2 * element.scale;
    const float halfH = element.size.y / 2 * element.scale;
    const double radians = element.rotation * std::numbers::pi / 180;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const engine::Vector2 size{static_cast<float>(picture.width), static_cast<float>(picture.height)};
    // Area coordinates have y pointing up, so the top corners have the positive y. A positive
    // rotation therefore turns the box counterclockwise; AreaToTargetPicture then gives picture
    // pixels. The corner order holds for the unrotated box and stays with its corners as they
    // turn.
    const engine::Vector2 corners[4] = {{-halfW, halfH}, {halfW, halfH}, {halfW, -halfH}, {-halfW, -halfH}};
    Quad q;
    for (int i = 0; i < 4; ++i) {
        const engine::Vector2 area{element.position.x + corners[i].x * c - corners[i].y * s,
                                   element.position.y + corners[i].x * s + corners[i].y * c};
        const engine::Vector2 p = layouts::AreaToTargetPicture(area, size);
        q[static_cast<size_t>(i)] = {p.x, p.y};
    }
    return q;
}

Quad TargetCorners(cv::Size picture, const cv::Matx33d& pictureToFrame) {
    const auto w = static_cast<float>(picture.width);
    const auto h = static_cast<float>(picture.height);
    // The corners run in Quad's order, and perspectiveTransform does the division by the third
    // coordinate itself.
    std::vector<cv::Point2f> in{{0, 0}, {w, 0}, {w, h}, {0, h}};
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(in, out, pictureToFrame);
    return {out[0], out[1], out[2], out[3]};
}

ContentRenderer::ContentRenderer(const ViewContent& content) : content_(content) {
    font_ = cv::freetype::createFreeType2();
    font_->loadFontData(kFontPath, 0);
    boldFont_ = cv::freetype::createFreeType2();
    boldFont_->loadFontData(kBoldFontPath, 0);
}

// Defaulted here, where FreeType2 is a complete type; the header only declares it.
ContentRenderer::~ContentRenderer() = default;

void ContentRenderer::PutText(cv::Mat& face, const std::string& text, cv::Scalar color, bool bold,
                              cv::Rect box) {
    cv::freetype::FreeType2& font = bold ? *boldFont_ : *font_;
    const ui::FontStyle style = bold ? ui::FontStyle::Bold : ui::FontStyle::Normal;
    const bool caption = bold;
    // The fitting works in area units and the result is turned into face pixels below. Bold text
    // is treated as a caption and fitted to the badge limits, other text to the text limits.
    const int size = caption
                         ? layouts::FittingFontSize(text, style, layouts::kBadgeFit.x, layouts::kBadgeFit.y,
                                                    layouts::kLargestBadgeSize, layouts::kSmallestBadgeSize)
                         : layouts::FittingFontSize(text, style, layouts::kTextSize.x, layouts::kTextSize.y,
                                                    layouts::ElementFace::kLargestTextSize,
                                                    layouts::ElementFace::kSmallestTextSize);
    // The size estimate errs at times; the text shrinks further until its wrapped lines fit the box.
    const int smallest = caption ? layouts::kSmallestBadgeSize : layouts::ElementFace::kSmallestTextSize;
    int height = size * kFacePixelsPerUnit;
    std::vector<std::string> lines = WrapText(font, text, height, box.width);
    // The line step is 117 percent of the height in whole numbers: a height of 40 gives 46, so
    // four lines need 184 pixels. Each round takes off one area unit and wraps again, because
    // smaller text may need fewer lines. At the smallest size the loop stops even if the text is
    // still too tall.
    while (height > smallest * kFacePixelsPerUnit &&
           height * 117 / 100 * static_cast<int>(lines.size()) > box.height) {
        height -= kFacePixelsPerUnit;
        lines = WrapText(font, text, height, box.width);
    }
    const int lineStep = height * 117 / 100;
    int y = box.y + (box.height - lineStep * static_cast<int>(lines.size())) / 2;
    cv::Mat coverage(face.size(), CV_8UC3, cv::Scalar::all(0));
    for (const std::string& line : lines) {
        int baseline = 0;
        const cv::Size extent = font.getTextSize(line, height, -1, &baseline);
        font.putText(coverage, line,
                     {box.x + (box.width - extent.width) / 2, y + (lineStep - extent.height) / 2}, height,
                     cv::Scalar::all(255), -1, cv::LINE_AA, false);
        y += lineStep;
    }
    // FreeType draws on three channels only: the text is drawn white on black as coverage, then laid over
    // the face in its colour.
    for (int r = 0; r < face.rows; ++r) {
        const uint8_t* cover = coverage.ptr<uint8_t>(r);
        uint8_t* px = face.ptr<uint8_t>(r);
        for (int x = 0; x < face.cols; ++x, cover += 3, px += 4) {
            const int a = cover[0];
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c)
                px[c] =
                    static_cast<uint8_t>((static_cast<int>(color[c]) * a + px[c] * (255 - a) + 127) / 255);
            // Takes the larger alpha, so text stays opaque on a translucent background and an
            // opaque face does not lose any opacity.
            px[3] = static_cast<uint8_t>(std::max<int>(px[3], a));
        }
    }
}

cv::Mat ContentRenderer::FittedFace(const ViewElement& element, const cv::Mat& p) const {
    // Fitted keeping its aspect, as the element's display shows it.
    const cv::Size size = FaceSize(element);
    cv::Mat face(size, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    const cv::Rect all(0, 0, size.width, size.height);
    const engine::Rect fit = ui::FitKeepingAspect(
        {static_cast<float>(p.cols), static_cast<float>(p.rows)},
        {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)}, {0.5f, 0.5f});
    // A very narrow picture keeps at least one pixel in each direction, as resize cannot produce
    // an empty picture. The intersection then removes what rounding may have pushed over the edge
    // of the face.
    const cv::Rect into = cv::Rect(static_cast<int>(std::lround(fit.x)), static_cast<int>(std::lround(fit.y)),
                                   std::max(1, static_cast<int>(std::lround(fit.width))),
                                   std::max(1, static_cast<int>(std::lround(fit.height)))) &
                          all;
    if (into.empty()) return face;
    cv::Mat resized;
    cv::resize(p, resized, into.size(), 0, 0, cv::INTER_AREA);
    // The region already has the size and type of the result, so cvtColor writes straight into the
    // face. The picture becomes opaque and the margins around it stay transparent.
    cv::cvtColor(resized, face(into), cv::COLOR_BGR2BGRA);
    return face;
}

cv::Mat ContentRenderer::MakeFace(const ViewElement& element, size_t picture) {
    const cv::Size size = FaceSize(element);
    const cv::Rect all(0, 0, size.width, size.height);
    if (element.video) {
        // A clip that is not at hand: a framed placeholder with the element's caption.
        cv::Mat face(size, CV_8UC4, kPlaceholderFill);
        cv::rectangle(face, all, kPlaceholderFrame, 2 * kFacePixelsPerUnit);
        PutText(face, layouts::kVideoCaption, kPlaceholderFrame, true, all);
        return face;
    }
    const layouts::ElementLook& look = LookOf(element.kind);
    const bool pictured = element.kind == ElementKind::Single || element.kind == ElementKind::Slideshow;
    // An index past the end counts as a missing picture too, which is how a slideshow with no
    // pictures gets its placeholder at index 0.
    if (pictured && picture < element.pictures.size() && !element.pictures[picture].empty())
        return FittedFace(element, element.pictures[picture]);
    cv::Mat face(size, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    if (pictured) {
        // A picture the content server did not give: a framed placeholder with the element's caption.
        face.setTo(kPlaceholderFill);
        cv::rectangle(face, all, kPlaceholderFrame, 2 * kFacePixelsPerUnit);
        PutText(face, std::string(look.caption), kPlaceholderFrame, true, all);
        return face;
    }
    face.setTo(Bgra(look.background));
    // A text element without text falls to the other branch and shows its caption like a badge.
    if (element.kind == ElementKind::Text && !element.text.empty()) {
        const int margin = (kFaceSide - static_cast<int>(layouts::kTextSize.x) * kFacePixelsPerUnit) / 2;
        PutText(face, element.text, Bgra(layouts::kTextColor), false,
                {margin, margin, kFaceSide - 2 * margin, kFaceSide - 2 * margin});
    } else {
        const int margin = (kFaceSide - static_cast<int>(layouts::kBadgeFit.x) * kFacePixelsPerUnit) / 2;
        PutText(face, std::string(look.caption), Bgra(look.captionColor), true,
                {margin, 0, kFaceSide - 2 * margin, kFaceSide});
    }
    return face;
}

// The returned reference stays valid while more faces are added, because a std::map does not move
// its entries. A video element uses picture 0 for its placeholder.
const cv::Mat& ContentRenderer::Face(size_t element, size_t picture) {
    const auto key = std::make_pair(element, picture);
    auto it = faces_.find(key);
    if (it == faces_.end()) it = faces_.emplace(key, MakeFace(content_.elements[element], picture)).first;
    return it->second;
}

const cv::Mat& ContentRenderer::VideoFace(size_t element, double seconds) {
    const ViewElement& e = content_.elements[element];
    Clip& clip = clips_[element];
    // A failure is final for this renderer: the file is not tried again, and the last picture
    // stays, or the placeholder if there was none.
    if (e.videoFile.empty() || clip.failed) return clip.face.empty() ? Face(element, 0) : clip.face;
    auto wrapped = [&] {
        const double s = std::max(seconds, 0.0);
        // Until the first full read the duration is 0 and the time is not wrapped.
        return clip.duration > 0 ? std::fmod(s, clip.duration) : s;
    };
    double at = wrapped();
    // Time went back (a new input, or the clip looped): read it again from its start.
    if (clip.reader && at < clip.shownAt) {
        clip.reader.reset();
        // The waiting picture came from the old reader and would be shown out of order after a
        // restart.
        clip.pending.reset();
        clip.shownAt = -1;
        clip.ended = false;
    }
    for (int step = 0; step < kMaxClipSteps && !clip.ended; ++step) {
        if (!clip.reader) {
            auto opened = VideoReader::OpenFile(e.videoFile.string());
            if (!opened) {
                clip.failed = true;
                break;
            }
            clip.reader = std::move(*opened);
        }
        if (!clip.pending) {
            auto next = clip.reader->Next();
            if (!next || (!*next && clip.shownAt < 0)) {
                // A picture that cannot be decoded, or a clip without any: what was shown stays.
                clip.failed = true;
                break;
            }
            // Take pictures at 0, 0.5 and 1 second at 2 pictures per second, first asked for 2.2
            // seconds. The end sets the duration to 1 + 1/2 = 1.5, so the time wraps to 0.7. That
            // lies before the last picture, so the clip is opened again and read up to the picture
            // at 0.5. A wrapped time of 1.2 would keep the last picture.
            if (!*next) {
                // The end: from now on the clip loops.
                clip.duration = clip.shownAt + 1 / clip.reader->frameRate();
                clip.ended = true;
                at = wrapped();
                if (at >= clip.shownAt) break;
                clip.reader.reset();
                clip.shownAt = -1;
                clip.ended = false;
                continue;
            }
            clip.pending = std::move(**next);
        }
        // The first picture is shown whatever its time, so there is something to draw. A later one
        // that is not yet due stays in `pending` for a following call.
        if (clip.shownAt >= 0 && clip.pending->seconds > at) break;
        clip.face = FittedFace(e, clip.pending->picture);
        clip.shownAt = clip.pending->seconds;
        clip.pending.reset();
    }
    return clip.face.empty() ? Face(element, 0) : clip.face;
}

std::vector<DrawnElement> ContentRenderer::Draw(cv::Mat& frame, const cv::Matx33d& pictureToFrame,
                                                double seconds) {
    std::vector<DrawnElement> drawn;
    const cv::Size picture = content_.targetPicture.size();
    const cv::Rect frameRect(0, 0, frame.cols, frame.rows);
    for (size_t i = 0; i < content_.elements.size(); ++i) {
        const ViewElement& e = content_.elements[i];
        const Quad inPicture = ElementQuadInPicture(e, picture);
        // The product applies from right to left: face pixels to target picture, then target
        // picture to frame.
        const cv::Matx33d faceToFrame = pictureToFrame * FaceToPicture(inPicture, FaceSize(e));
        // A box that folds behind the camera has no picture to show.
        bool inFront = true;
        Quad quad;
        for (size_t k = 0; k < 4; ++k) {
            const cv::Vec3d p = pictureToFrame * cv::Vec3d(inPicture[k].x, inPicture[k].y, 1);
            // The third coordinate is the divisor of the projection. One corner at or below zero
            // rules out the whole element, and the quad computed from it is not used.
            if (p[2] <= 1e-9) inFront = false;
            quad[k] = {static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2])};
        }
        if (!inFront) continue;
        // Listed before the visibility test, so an element outside the frame, or a slide that is
        // fully transparent, is still returned to the caller.
        drawn.push_back({e.kind, e.video, quad, e.link});

        // Elements other than slideshows keep the defaults, picture 0 at full opacity.
        SlidePhase phase;
        if (e.kind == ElementKind::Slideshow) phase = SlideshowPhaseAt(seconds, e.pictures.size());
        const cv::Rect bounds =
            cv::boundingRect(std::vector<cv::Point2f>(quad.begin(), quad.end())) & frameRect;
        if (bounds.empty()) continue;
        // Moves the visible region's corner to the patch's origin. With bounds at (100, 50), frame
        // pixel (100, 50) becomes patch pixel (0, 0), and only the visible pixels are warped.
        const cv::Matx33d shift(1, 0, -bounds.x, 0, 1, -bounds.y, 0, 0, 1);
        cv::Mat patch;
        const cv::Mat& face = e.video ? VideoFace(i, seconds) : Face(i, phase.index);
        // Patch pixels outside the face get alpha 0, so the frame stays as it was around a turned
        // or tilted box.
        cv::warpPerspective(face, patch, shift * faceToFrame, bounds.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
        BlendOver(frame, patch, bounds.tl(), phase.alpha);
    }
    return drawn;
}

}  // namespace arcon::viewer
