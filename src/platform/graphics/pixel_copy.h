#pragma once

#include <cstddef>
#include <cstdint>

namespace arcon::graphics {

// Copies RGBA pixels to RGB, dropping alpha. Equal to reading each pixel as colour values and writing it
// back, since every 8-bit value survives the trip through 0..1 unchanged.
void CopyRgbaToRgb(const uint8_t* rgba, uint8_t* rgb, size_t pixelCount);

}  // namespace arcon::graphics
