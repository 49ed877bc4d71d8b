#include "platform/graphics/pixel_copy.h"

#include <bit>
#include <cstring>

namespace arcon::graphics {

void CopyRgbaToRgb(const uint8_t* rgba, uint8_t* rgb, size_t pixelCount) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels at a time: sixteen bytes in, twelve out, as three 32-bit words.
        for (; i + 4 <= pixelCount; i += 4) {
            uint32_t p[4];
            std::memcpy(p, rgba + i * 4, sizeof p);
            const uint32_t out[3] = {
                (p[0] & 0x00ffffffu) | (p[1] << 24),
                ((p[1] >> 8) & 0x0000ffffu) | (p[2] << 16),
                ((p[2] >> 16) & 0x000000ffu) | (p[3] << 8),
            };
            std::memcpy(rgb + i * 3, out, sizeof out);
        }
    }
    for (; i < pixelCount; ++i) {
        rgb[i * 3 + 0] = rgba[i * 4 + 0];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
}

}  // namespace arcon::graphics
