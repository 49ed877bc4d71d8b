#pragma once

#include <cstdint>

namespace arcon::graphics {

// Decoding refuses pictures beyond these, before any pixel memory is taken: a small file must not be able
// to ask for gigabytes (a decompression bomb).
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 100'000'000;

}  // namespace arcon::graphics
