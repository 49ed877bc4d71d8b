#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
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

// TurboJPEG reports a fatal error that follows a warning as a warning too, and then leaves the rest of the
// picture unwritten. A decode that ended on a warning is whole only when it wrote the last row; this decodes
// the file again at an eighth of its size as RGBA into zeroed memory, where the alpha of that row (set on
// every pixel written) shows it. `handle` is a TurboJPEG decompressor.
bool TurboJpegWroteLastRow(void* handle, std::span<const uint8_t> file, int width, int height, int flags);

// Flags for decoding outside input: limits the scans of progressive files where the library can, since a
// file with thousands of scans would take minutes to decode.
int TurboJpegSafeDecodeFlags();

}  // namespace arcon::graphics
