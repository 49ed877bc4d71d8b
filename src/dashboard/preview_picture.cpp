/*
 * Renders a target's content over its picture in one pass: decode the metadata and the picture,
 * build the elements, scale, draw, encode. Unreadable input ends the work early with an error for
 * the caller. Content pictures are fetched through an adapter that gives the viewer code access to
 * the caller's function. All objects live for a single call.
 */
#include "dashboard/preview_picture.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <opencv2/imgproc.hpp>

#include "platform/crypto/crypto.h"
#include "platform/graphics/png_codec.h"
#include "viewer/content_renderer.h"
#include "viewer/view_content.h"

namespace arcon::dashboard {

namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The content pictures through the dashboard's content-server client.
class FileSource : public viewer::PictureSource {
public:
    explicit FileSource(const std::function<Result<std::string>(int32_t)>& contentFile)
        : contentFile_(contentFile) {}
    Result<cv::Mat> Picture(int32_t id) override {
        if (!contentFile_) return Fail(ErrorCode::Unsupported, "no content server");
        Result<std::string> file = contentFile_(id);
        if (!file) return std::unexpected(file.error());
        return viewer::DecodePicture(Bytes(*file));
    }

private:
    // Held by reference, so the function must outlive this object; in PreviewPng both last for the
    // call.
    const std::function<Result<std::string>(int32_t)>& contentFile_;
};

}  // namespace

Result<std::string> PreviewPng(std::string_view targetPicture, std::string_view metadataBase64,
                               const std::function<Result<std::string>(int32_t)>& contentFile) {
    Result<crypto::Bytes> json = crypto::Base64Decode(metadataBase64);
    if (!json) return Fail(ErrorCode::Invalid, "метаданные цели не в кодировке Base64");
    auto package =
        viewer::ReadFlatPackage(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!package) return Fail(ErrorCode::Invalid, "метаданные цели не являются пакетом контента");
    Result<cv::Mat> picture = viewer::DecodePicture(Bytes(targetPicture));
    // The emptiness check also keeps the scale below from dividing by zero.
    if (!picture || picture->empty()) return Fail(ErrorCode::Invalid, "картинка цели не читается");

    viewer::ViewContent content;
    content.targetPicture = std::move(*picture);
    FileSource source(contentFile);
    content.elements = viewer::ElementsFromPackage(*package, source);

    // Drawn at preview size: the renderer maps picture pixels to frame pixels, here a plain scale.
    const cv::Size size = content.targetPicture.size();
    // A 1440 x 1080 picture gets 0.5 and becomes 720 x 540; a 300 x 200 one keeps 1.0.
    const double scale = std::min(1.0, static_cast<double>(kPreviewSide) / std::max(size.width, size.height));
    cv::Mat frame;
    // Each side stays at least one pixel: 10000 x 5 scales by 0.072, and the height of 0.36 would
    // round to 0, which resize rejects.
    cv::resize(content.targetPicture, frame,
               cv::Size(std::max(1, static_cast<int>(std::lround(size.width * scale))),
                        std::max(1, static_cast<int>(std::lround(size.height * scale)))),
               0, 0, cv::INTER_AREA);
    const cv::Matx33d pictureToFrame(scale, 0, 0, 0, scale, 0, 0, 0, 1);
    viewer::ContentRenderer renderer(content);
    renderer.Draw(frame, pictureToFrame, 0);

    cv::Mat rgb;
    // OpenCV colours are in BGR order here, while the encoder gets RGB. The conversion also
    // allocates a fresh matrix without gaps between rows, which the byte count total * 3 relies
    // on.
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    auto png =
        graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3, graphics::RowOrder::TopFirst);
    if (!png) return std::unexpected(png.error());
    return std::string(png->begin(), png->end());
}

}  // namespace arcon::dashboard
