#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace arcon::local_services {

// A picture reduced to 8-bit grey, the form the rating and the perceptual hash work on.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // row by row, width * height values

    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Largest picture the services decode: more is refused before any pixel memory is taken, so a small
// file that claims a huge size cannot exhaust memory.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = 100'000'000;

// Decodes PNG or JPEG file bytes. Only RGB and greyscale pictures are accepted: PNG with alpha or a
// palette and JPEG in CMYK are Unsupported; bytes that are neither format, or are corrupt, are Invalid;
// too many pixels is TooLarge.
Result<GreyPicture> DecodeGreyPicture(std::span<const uint8_t> bytes);

}  // namespace arcon::local_services
