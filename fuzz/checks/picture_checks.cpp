// PNG and JPEG decoding, by the graphics codecs and by the local services' picture reader. A decode fails,
// or gives a picture inside the size limits whose pixel buffer matches its size; a decoded PNG encoded
// again decodes to the same pixels.
#include "checks/fuzz_checks.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/png_codec.h"
#include "services/picture_decoder.h"

namespace arcon::fuzz {
namespace {

std::string CheckDecoded(const graphics::DecodedPicture& p, int channels) {
    if (p.channels != channels) return "a decoded picture with other channels than asked";
    if (p.width <= 0 || p.height <= 0) return "a decoded picture without pixels";
    if (static_cast<uint32_t>(p.width) > graphics::kMaxPictureSide ||
        static_cast<uint32_t>(p.height) > graphics::kMaxPictureSide ||
        static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height) > graphics::kMaxPicturePixels)
        return "a decoded picture beyond the size limits";
    if (p.pixels.size() != static_cast<size_t>(p.width) * p.height * channels)
        return "the pixel buffer does not match the picture size";
    return {};
}

std::string CheckGrey(Input input) {
    auto grey = services::DecodeGreyPicture(input);
    if (!grey) return {};
    if (grey->width <= 0 || grey->height <= 0 || grey->width > services::kMaxPictureSide ||
        grey->height > services::kMaxPictureSide)
        return "the services decoded a picture beyond the size limits";
    if (grey->pixels.size() != static_cast<size_t>(grey->width) * grey->height)
        return "the services' grey buffer does not match the picture size";
    return {};
}

}  // namespace

std::string CheckPng(Input input) {
    for (int channels : {3, 4}) {
        auto picture = graphics::DecodePng(input, channels);
        if (!picture) continue;
        if (auto f = CheckDecoded(*picture, channels); !f.empty()) return "PNG: " + f;
        if (static_cast<int64_t>(picture->width) * picture->height > 65536) continue;
        auto encoded = graphics::EncodePng(picture->pixels, picture->width, picture->height, channels,
                                           graphics::RowOrder::BottomFirst);
        if (!encoded) return "a decoded PNG does not encode: " + encoded.error().message;
        auto again = graphics::DecodePng(*encoded, channels);
        if (!again || again->pixels != picture->pixels) return "a PNG encoded again decodes to other pixels";
    }
    return CheckGrey(input);
}

std::string CheckJpeg(Input input) {
    for (int channels : {3, 4}) {
        auto picture = graphics::DecodeJpeg(input, channels);
        if (!picture) continue;
        if (auto f = CheckDecoded(*picture, channels); !f.empty()) return "JPEG: " + f;
    }
    return CheckGrey(input);
}

}  // namespace arcon::fuzz
