/*
 * Packs four-byte pixels into three-byte ones by leaving out each fourth byte. On x86-64 the entry
 * point asks the processor once whether it has SSSE3 and picks the vector loop if so; otherwise
 * the portable loop does all the work. The vector loop hands its last pixels, fewer than sixteen,
 * to the portable one, which finishes one pixel at a time, so a count of any size, zero included,
 * is handled.
 */
#include "platform/graphics/pixel_copy.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace arcon::graphics {

namespace {

void CopyPortable(const uint8_t* rgba, uint8_t* rgb, size_t pixelCount) {
    size_t i = 0;
    // The shifts below take a pixel's first byte in memory as the lowest of its word, which holds
    // on little-endian machines only.
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels at a time: sixteen bytes in, twelve out, as three 32-bit words.
        for (; i + 4 <= pixelCount; i += 4) {
            uint32_t p[4];
            std::memcpy(p, rgba + i * 4, sizeof p);
            // Each shift pushes the unwanted alpha out: p[1] << 24 keeps just the second pixel's
            // red, giving R0 G0 B0 R1 in memory.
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

#if defined(__x86_64__)
// Sixteen pixels a step: four byte shuffles pack 64 bytes into 48, written as three full stores.
__attribute__((target("ssse3"))) void CopySsse3(const uint8_t* rgba, uint8_t* rgb, size_t pixelCount) {
    // An index of -1 writes zero, so the top four bytes stay clear for the ORs below.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 16 <= pixelCount; i += 16) {
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + i * 4)), pack);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + i * 4 + 16)), pack);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + i * 4 + 32)), pack);
        const __m128i d =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + i * 4 + 48)), pack);
        // 12 bytes each: a | b[0..3]; b[4..11] | c[0..7]; c[8..11] | d.
        const __m128i out0 = _mm_or_si128(a, _mm_slli_si128(b, 12));
        const __m128i out1 = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
        const __m128i out2 = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + i * 3), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + i * 3 + 16), out1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + i * 3 + 32), out2);
    }
    CopyPortable(rgba + i * 4, rgb + i * 3, pixelCount - i);
}
#endif

}  // namespace

void CopyRgbaToRgb(const uint8_t* rgba, uint8_t* rgb, size_t pixelCount) {
#if defined(__x86_64__)
    // CopySsse3 is compiled for SSSE3 whatever the rest of the build targets, so it must not run
    // before this test.
    static const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
    if (kHasSsse3) {
        CopySsse3(rgba, rgb, pixelCount);
        return;
    }
#endif
    CopyPortable(rgba, rgb, pixelCount);
}

}  // namespace arcon::graphics
