#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "platform/graphics/pixel_buffer.h"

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
    // Rows of each independently compressed chunk of the parallel encoder. 0: the encoder decides, and
    // pictures under kParallelPngBytes of pixels go through libspng in one stream.
    int rowsPerChunk = 0;
};

// Pixel bytes from which the SUB-filtered encoding is split into chunks compressed in parallel.
inline constexpr size_t kParallelPngBytes = size_t{8} << 20;

enum class RowOrder { TopFirst, BottomFirst };

// Encodes 8-bit RGB (3 channels) or RGBA (4 channels) pixels, rows tightly packed, as a PNG file. With the
// SUB filter, a large picture is cut into bands of rows that the shared worker pool filters and deflates
// independently; the bands are joined into one valid zlib stream (each but the last ends on a byte
// boundary, the checksums are combined), so readers see an ordinary PNG with the same pixels.
Result<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> pixels, int width, int height, int channels,
                                       RowOrder order, const PngOptions& options = {});

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    PixelBuffer pixels;  // bottom row first, tightly packed
};

// Decodes PNG file bytes to 8-bit pixels with 3 or 4 channels (transparency chunks become alpha).
Result<DecodedPicture> DecodePng(std::span<const uint8_t> file, int channels);

bool LooksLikePng(std::span<const uint8_t> file);

}  // namespace arcon::graphics
