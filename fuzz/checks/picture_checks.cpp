// PNG and JPEG decoding, by the graphics codecs and by the local services' picture reader. A decode fails,
// or gives a picture inside the size limits whose pixel buffer matches its size; a decoded PNG encoded
// again decodes to the same pixels.
#include <vector>

#include <zlib.h>

#include "checks/fuzz_checks.h"
#include "local_services/picture_decoder.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/png_codec.h"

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
    auto grey = local_services::DecodeGreyPicture(input);
    if (!grey) return {};
    if (grey->width <= 0 || grey->height <= 0 || grey->width > local_services::kMaxPictureSide ||
        grey->height > local_services::kMaxPictureSide)
        return "the services decoded a picture beyond the size limits";
    if (grey->pixels.size() != static_cast<size_t>(grey->width) * grey->height)
        return "the services' grey buffer does not match the picture size";
    return {};
}

// The input with every chunk's CRC made right, so that mutations reach the chunk readers and the inflater
// instead of stopping at the first checksum.
std::vector<uint8_t> WithMendedCrcs(Input input) {
    std::vector<uint8_t> out(input.begin(), input.end());
    size_t at = 8;
    while (at + 12 <= out.size()) {
        const uint32_t length = uint32_t{out[at]} << 24 | uint32_t{out[at + 1]} << 16 |
                                uint32_t{out[at + 2]} << 8 | uint32_t{out[at + 3]};
        if (length > out.size() - at - 12) break;
        const uLong crc = crc32(0L, out.data() + at + 4, static_cast<uInt>(length + 4));
        uint8_t* c = out.data() + at + 8 + length;
        c[0] = static_cast<uint8_t>(crc >> 24);
        c[1] = static_cast<uint8_t>(crc >> 16);
        c[2] = static_cast<uint8_t>(crc >> 8);
        c[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
    return out;
}

// The size a PNG header claims, in pixels (0 when there is no header).
uint64_t ClaimedPngPixels(Input input) {
    if (input.size() < 24) return 0;
    auto word = [&](size_t at) {
        return uint32_t{input[at]} << 24 | uint32_t{input[at + 1]} << 16 | uint32_t{input[at + 2]} << 8 |
               uint32_t{input[at + 3]};
    };
    return uint64_t{word(16)} * word(20);
}

std::string CheckPngAsItIs(Input input) {
    // Within the limits a picture of tens of megapixels is sound and takes a second to decode under the
    // sanitizers; the fuzzer would spend its time there. Claims beyond the limits are still decoded (and
    // must be refused before any pixel memory is taken).
    const uint64_t claimed = ClaimedPngPixels(input);
    if (claimed > (uint64_t{1} << 22) && claimed <= graphics::kMaxPicturePixels) return {};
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

}  // namespace

std::string CheckPng(Input input) {
    if (auto f = CheckPngAsItIs(input); !f.empty()) return f;
    const std::vector<uint8_t> mended = WithMendedCrcs(input);
    if (auto f = CheckPngAsItIs(mended); !f.empty()) return "with mended CRCs: " + f;
    return {};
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
