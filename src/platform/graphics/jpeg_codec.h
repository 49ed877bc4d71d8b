#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/engine/error.h"
#include "platform/graphics/png_codec.h"

namespace arcon::graphics {

inline constexpr int kDefaultJpegQuality = 75;

// Encodes 8-bit RGB or RGBA pixels (alpha is dropped) as a baseline JPEG with 4:2:0 chroma; quality is
// clamped to 1..100.
Result<std::vector<uint8_t>> EncodeJpeg(std::span<const uint8_t> pixels, int width, int height, int channels,
                                        RowOrder order, int quality = kDefaultJpegQuality);

// Decodes JPEG file bytes to 8-bit pixels with 3 or 4 channels (alpha 255), bottom row first.
Result<DecodedPicture> DecodeJpeg(std::span<const uint8_t> file, int channels);

bool LooksLikeJpeg(std::span<const uint8_t> file);

}  // namespace arcon::graphics
