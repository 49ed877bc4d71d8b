#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace arcon::local_services::testing {

using Bytes = std::vector<uint8_t>;
// Grey level (0..255) of a pixel.
using Pattern = std::function<uint8_t(int x, int y)>;

enum class PngKind { Grey, Rgb, Rgba, Palette };
enum class JpegKind { Grey, Rgb, Cmyk };

Bytes MakePng(int width, int height, PngKind kind, const Pattern& pattern);
Bytes MakeJpeg(int width, int height, JpegKind kind, const Pattern& pattern, int quality = 90);
// A valid small PNG whose header then claims another size (the CRC is mended to match).
Bytes PngClaimingSize(uint32_t width, uint32_t height);

// A bright-to-dark ramp from left to right with a fine checkerboard on top: rich detail.
uint8_t RampLeftBright(int x, int y);
// The same ramp running the other way: a clearly different picture.
uint8_t RampRightBright(int x, int y);
inline uint8_t Flat(int, int) { return 128; }

std::string Base64(const Bytes& bytes);

}  // namespace arcon::local_services::testing
