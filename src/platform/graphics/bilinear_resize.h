#pragma once

#include <cstdint>

namespace arcon::graphics {

class Texture;
class WorkerPool;

// Whose threads a resize uses: the caller's alone, or the caller's with the shared worker pool.
enum class ResizeThreads { Caller, Workers };

// Bilinear resampling with the pixel-centre convention: destination pixel d covers the source point
// (d + 0.5) * source / destination - 0.5, and points outside the first or last pixel centre take that edge
// pixel. Each output is the 2 x 2 weighted mean of its neighbours, with 11-bit fixed-point weights and a
// 15-bit intermediate row, rounded to a byte (within 1 of the exact mean). Rows of the destination are spread
// over `pool` when one is given. `channels` is 3 or 4; rows are tightly packed.
void ResizeBilinearPixels(const uint8_t* source, int sourceWidth, int sourceHeight, int channels,
                          uint8_t* destination, int destinationWidth, int destinationHeight,
                          WorkerPool* pool = nullptr);

// Resamples the texture to a new size in place (level 0, then the chain is rebuilt). Works whether the
// texture is readable or not; sizes below 1 are refused with a log line.
void ResizeBilinear(Texture& texture, int width, int height, ResizeThreads threads = ResizeThreads::Workers);

}  // namespace arcon::graphics
