#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace arcon::graphics {

enum class PngFilter { Sub, Adaptive };
// Run-length matching only, or zlib's full string matching.
enum class PngStrategy { RunLength, Default };

struct PngOptions {
    // The SUB filter with run-length matching at zlib level 1: on photographs over ten times faster than
    // level 6 with adaptive filtering, for files a few percent larger.
    int compressionLevel = 1;
    PngFilter filter = PngFilter::Sub;
    PngStrategy strategy = PngStrategy::RunLength;
};

enum class RowOrder { TopFirst, BottomFirst };

// Encodes 8-bit RGB (3 channels) or RGBA (4 channels) pixels, rows tightly packed, as a PNG file.
Result<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> pixels, int width, int height, int channels,
                                       RowOrder order, const PngOptions& options = {});

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;  // bottom row first, tightly packed
};

// Decodes PNG file bytes to 8-bit pixels with 3 or 4 channels (transparency chunks become alpha).
Result<DecodedPicture> DecodePng(std::span<const uint8_t> file, int channels);

bool LooksLikePng(std::span<const uint8_t> file);

}  // namespace arcon::graphics
