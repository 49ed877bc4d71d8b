/*
 * Builds what the viewer draws from either of two sources: a construction file, whose pictures are
 * read from disk, or a flat package, whose pictures are asked for by id. Both end in the same list
 * of elements, each given its placement first and its text, pictures or clip afterwards. They
 * treat a missing picture differently: the construction path fails as a whole, while the package
 * path keeps an empty matrix in its place. Pictures read from disk pass a size limit and are then
 * decoded into upright BGR matrices.
 */
#include "viewer/view_content.h"

#include <fstream>
#include <iterator>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/graphics/image_conversion.h"
#include "platform/json/reader.h"

namespace arcon::viewer {

namespace {

using Package = content::ContentConstructor::ContentPackage;
using layouts::ElementKind;

// Sets only what the kinds have in common; the video flag, size, text and pictures keep their
// defaults until the caller fills them in.
ViewElement Placed(ElementKind kind, engine::Vector2 position, float scale, float rotation,
                   std::string link = {}) {
    ViewElement e;
    e.kind = kind;
    e.position = position;
    e.scale = scale;
    e.rotation = rotation;
    e.link = std::move(link);
    return e;
}

// Drops the error on purpose: an empty matrix is what the renderer takes as the sign to draw a
// placeholder.
cv::Mat PictureOrPlaceholder(PictureSource& pictures, int32_t id) {
    Result<cv::Mat> p = pictures.Picture(id);
    return p ? *p : cv::Mat();
}

}  // namespace

Result<cv::Mat> DecodePicture(std::span<const uint8_t> bytes) {
    Result<graphics::DecodedPicture> decoded = graphics::DecodePicture(bytes, 3);
    if (!decoded) return std::unexpected(decoded.error());
    // Only a view of the decoder's pixels, with rows taken as tightly packed. The flip below
    // writes to a matrix of its own, so the result outlives the decoded buffer.
    cv::Mat rgb(decoded->height, decoded->width, CV_8UC3, decoded->pixels.data());
    cv::Mat bgr;
    // The decoder gives the bottom row first.
    cv::flip(rgb, bgr, 0);
    cv::cvtColor(bgr, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

Result<cv::Mat> ReadPicture(const std::filesystem::path& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Fail(ErrorCode::NotFound, path.string() + ": " + ec.message());
    // Checked before reading, so an oversized file is refused without being loaded into memory.
    if (size > graphics::kMaxPictureFileBytes)
        return Fail(ErrorCode::TooLarge, path.string() + ": file too large");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that exists but cannot be opened leaves the stream failed without reaching its end;
    // it is reported here rather than as a decoding error on no bytes.
    if (!in.good() && !in.eof()) return Fail(ErrorCode::Io, path.string() + ": cannot be read");
    Result<cv::Mat> picture = DecodePicture(bytes);
    // Keeps the decoder's error code and adds the path, which DecodePicture does not know.
    if (!picture) return Fail(picture.error().code, path.string() + ": " + picture.error().message);
    return picture;
}

// The first picture that cannot be read, target or element, ends the call with its error; no
// partial content is returned. The target id is left empty.
Result<ViewContent> ContentFromConstruction(const layouts::Construction& construction) {
    ViewContent content;
    Result<cv::Mat> target = ReadPicture(construction.targetPicture);
    if (!target) return std::unexpected(target.error());
    content.targetPicture = *target;
    // Without a name of its own the target takes the file's: poster.jpg gives "poster".
    content.targetName = construction.targetName.empty() ? construction.targetPicture.stem().string()
                                                         : construction.targetName;
    for (const layouts::ConstructionElement& c : construction.elements) {
        ViewElement e = Placed(c.kind, c.position, c.scale, c.rotation, c.link);
        e.text = c.text;
        // The picture belongs to the construction, not to the element. A single element without
        // one is still added, with no pictures.
        if (c.kind == ElementKind::Single && construction.singlePicture) {
            Result<cv::Mat> p = ReadPicture(*construction.singlePicture);
            if (!p) return std::unexpected(p.error());
            e.pictures.push_back(*p);
        } else if (c.kind == ElementKind::Slideshow) {
            for (const std::filesystem::path& slide : construction.slides) {
                Result<cv::Mat> p = ReadPicture(slide);
                if (!p) return std::unexpected(p.error());
                e.pictures.push_back(*p);
            }
        }
        content.elements.push_back(std::move(e));
    }
    if (construction.video) {
        // Last, as the studio builds it after the kinds' elements.
        const layouts::ConstructionVideo& v = *construction.video;
        // The kind given here is only a filler, since the video flag is what marks this element.
        // The clip is not opened or checked, so a missing file does not fail the call.
        ViewElement e = Placed(ElementKind::Vk, v.position, v.scale, v.rotation);
        e.video = true;
        e.videoFile = v.file;
        e.size = layouts::kVideoElementSize;
        content.elements.push_back(std::move(e));
    }
    return content;
}

Result<Package> ReadFlatPackage(std::string_view json) { return json::Read<Package>(json); }

// Each kind has its own flag in the package and at most one element. A kind whose flag is off is
// left out, even if its other fields are filled in. The order of the steps below is the order of
// the result.
std::vector<ViewElement> ElementsFromPackage(const Package& p, PictureSource& pictures) {
    std::vector<ViewElement> out;
    // Covers the kinds that need nothing beyond a placement and a link.
    auto link = [&](bool present, ElementKind kind, const std::string& url, engine::Vector2 position,
                    float scale, float rotation) {
        if (present) out.push_back(Placed(kind, position, scale, rotation, url));
    };
    link(p.vk, ElementKind::Vk, p.vkLink, p.vkLinkPosition, p.vkScale, p.vkRotation);
    link(p.insta, ElementKind::Instagram, p.instaLink, p.instaLinkPosition, p.instaScale, p.instaRotation);
    link(p.ok, ElementKind::Ok, p.okLink, p.okLinkPosition, p.okScale, p.okRotation);
    link(p.whatts, ElementKind::WhatsApp, p.whattsLink, p.whattslinkPosition, p.whattsScale,
         p.whattsRotation);
    link(p.tele, ElementKind::Telegram, p.teleLink, p.teleLinkPosition, p.teleScale, p.teleRotation);
    link(p.face, ElementKind::Facebook, p.faceLink, p.faceLinkPosition, p.faceScale, p.faceRotation);
    link(p.theathre, ElementKind::Theatre, p.theathreLink, p.theathrePosition, p.theathreScale,
         p.theathreRotation);
    link(p.ticket, ElementKind::Ticket, p.ticketLink, p.ticketPosition, p.ticketScale, p.ticketRotation);
    link(p.youtubeVideo, ElementKind::YouTube, p.youtubeUrl, p.youtubePosition, p.youtubePictureScale,
         p.youtubeRotation);
    link(p.soundVideo, ElementKind::Sound, p.soundUrl, p.soundPosition, p.soundPictureScale, p.soundRotation);
    if (p.singlePicture) {
        // The address counts only when its own flag is set; otherwise the element gets an empty
        // link even if the package holds one.
        ViewElement e = Placed(ElementKind::Single, p.singlePicturePosition, p.singlePictureScale,
                               p.singleRotation, p.singleImageIsLink ? p.imageLink : std::string());
        e.pictures.push_back(PictureOrPlaceholder(pictures, p.singlePictureId));
        out.push_back(std::move(e));
    }
    if (p.slideShow) {
        ViewElement e = Placed(ElementKind::Slideshow, p.slideShowPosition, p.slidePictureScale,
                               p.slideRotation, p.slideShowIsLink ? p.slideShowLink : std::string());
        if (p.slideShowIdList)
            for (int32_t id : *p.slideShowIdList) e.pictures.push_back(PictureOrPlaceholder(pictures, id));
        out.push_back(std::move(e));
    }
    if (p.text) {
        ViewElement e = Placed(ElementKind::Text, p.textPosition, p.textScale, p.textRotation);
        e.text = p.textString;
        out.push_back(std::move(e));
    }
    // The decorative items: the basket's scale is the one the assembly took from the z component.
    link(p.gameBasket, ElementKind::Basket, {}, p.gameBasketPosition, p.gameBaskerScale,
         p.gameBasketRotation);
    // Like the basket, these pass an empty address and so carry no link.
    link(p.zozavuza, ElementKind::Zozavuza, {}, p.zozavuzaPosition, p.zozavuzaScale, p.zozavuzaRotation);
    link(p.duzaDad, ElementKind::DuzaDad, {}, p.duzaDadPosition, p.duzaDadScale, p.duzaDadRotation);
    link(p.house, ElementKind::House, {}, p.housePosition, p.houseScale, p.houseRotation);
    return out;
}

}  // namespace arcon::viewer
