#include "platform/graphics/bilinear_resize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/engine/debug_log.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {

namespace {

constexpr int kCoefBits = 11;
constexpr int kCoefOne = 1 << kCoefBits;
constexpr int kRowsPerChunk = 8;

struct Axis {
    int sourceSize = 0;
    std::vector<int> index0;      // first neighbour, in pixels
    std::vector<int> index1;      // second neighbour
    std::vector<int16_t> weight;  // per destination: weight of the first, then of the second neighbour
};

Axis MakeAxis(int sourceSize, int destinationSize) {
    Axis axis;
    axis.sourceSize = sourceSize;
    axis.index0.resize(static_cast<size_t>(destinationSize));
    axis.index1.resize(static_cast<size_t>(destinationSize));
    axis.weight.resize(static_cast<size_t>(destinationSize) * 2);
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    for (int d = 0; d < destinationSize; ++d) {
        const float s = static_cast<float>((d + 0.5) * scale - 0.5);
        // floor and round by hand: the library calls cost more than the rest of the table, which is built
        // on the calling thread before any worker starts. Both give the library's integers: the truncation
        // is stepped down for negative fractions, and f * kCoefOne + 0.5 is exact in double.
        int i0 = static_cast<int>(s);
        if (static_cast<float>(i0) > s) --i0;
        float f = s - static_cast<float>(i0);
        if (i0 < 0) {
            i0 = 0;
            f = 0;
        }
        if (i0 >= sourceSize - 1) {
            i0 = sourceSize - 1;
            f = 0;
        }
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): f is not negative and the sum is exact in double.
        const int w1 = static_cast<int>(static_cast<double>(f * kCoefOne) + 0.5);
        axis.index0[d] = i0;
        axis.index1[d] = std::min(i0 + 1, sourceSize - 1);
        axis.weight[static_cast<size_t>(d) * 2] = static_cast<int16_t>(kCoefOne - w1);
        axis.weight[static_cast<size_t>(d) * 2 + 1] = static_cast<int16_t>(w1);
    }
    return axis;
}

// The two passes keep 15 bits between them: a row interpolated along x is (a * w0 + b * w1) >> 4, at most
// 255 * 2048 / 16 = 32640; the vertical pass takes the high halves of its two 16 x 16-bit products and
// rounds away the last two bits. Every path below computes exactly these integers.
inline int16_t HorizontalValue(int a, int b, int w0, int w1) {
    return static_cast<int16_t>((a * w0 + b * w1) >> 4);
}

inline uint8_t VerticalValue(int h0, int h1, int w0, int w1) {
    const int v = (((h0 * w0) >> 16) + ((h1 * w1) >> 16) + 2) >> 2;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

#if defined(__x86_64__)
// Two destination pixels of a horizontal row: the 8 bytes at each offset hold a pixel's two neighbours.
__attribute__((target("avx2"), always_inline)) inline __m256i TwoPixelsAvx2(const uint8_t* row, int at0,
                                                                            int at1, __m128i pairs,
                                                                            __m256i weights) {
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at0));
    bytes =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(bytes), reinterpret_cast<const double*>(row + at1)));
    const __m256i values = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(bytes, pairs));
    return _mm256_srai_epi32(_mm256_madd_epi16(values, weights), 4);
}

// The same integers as HorizontalRow, four destination pixels a step with AVX2. Each pixel's two neighbours
// are adjacent in the row (the second has weight 0 at the right edge), so one 8-byte load holds both; a
// byte shuffle pairs each channel of the first with the same channel of the second, and one multiply-add
// against the pixel's (w0, w1) gives a * w0 + b * w1 per channel. Returns the first pixel left to the plain
// loop: the loads stop while a full 8 bytes still lie inside the row.
template <int C>
__attribute__((target("avx2"))) int HorizontalRowAvx2(const uint8_t* row, const Axis& x, int destinationWidth,
                                                      int16_t* out) {
    // Per 128-bit lane: two pixels' loads of 8 bytes, first neighbour's channels then the second's.
    const __m128i pairs = C == 4 ? _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)
                                 : _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1);
    const __m256i low = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i high = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const size_t rowBytes = static_cast<size_t>(x.sourceSize) * C;
    int d = 0;
    // The last store of a step writes one value past its four pixels (RGB), so a pixel must follow them.
    const int stepsEnd = C == 4 ? destinationWidth - 3 : destinationWidth - 4;
    for (; d < stepsEnd && static_cast<size_t>(x.index0[d + 3]) * C + 8 <= rowBytes; d += 4) {
        const __m256i w = _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.weight.data() + static_cast<size_t>(d) * 2)));
        const __m256i first = TwoPixelsAvx2(row, x.index0[d] * C, x.index0[d + 1] * C, pairs,
                                            _mm256_permutevar8x32_epi32(w, low));
        const __m256i second = TwoPixelsAvx2(row, x.index0[d + 2] * C, x.index0[d + 3] * C, pairs,
                                             _mm256_permutevar8x32_epi32(w, high));
        // Lanes hold pixels (d, d + 2) and (d + 1, d + 3) after the pack; the permute puts them in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
        int16_t* o = out + static_cast<size_t>(d) * C;
        if constexpr (C == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
        } else {
            // Four values a pixel, the fourth a zero that the next store overwrites.
            const __m128i lo = _mm256_castsi256_si128(packed);
            const __m128i hi = _mm256_extracti128_si256(packed, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3), _mm_unpackhi_epi64(lo, lo));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 9), _mm_unpackhi_epi64(hi, hi));
        }
    }
    return d;
}

__attribute__((target("avx2"), always_inline)) inline __m256i SixteenAvx2(const int16_t* h0,
                                                                          const int16_t* h1, __m256i v0,
                                                                          __m256i v1, __m256i two) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1));
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(a, v0), _mm256_mulhi_epi16(b, v1)), two);
    return _mm256_srai_epi16(sum, 2);
}

// VerticalRow's integers, 32 values a step.
__attribute__((target("avx2"))) int VerticalRowAvx2(const int16_t* h0, const int16_t* h1, int w0, int w1,
                                                    int count, uint8_t* out) {
    const __m256i v0 = _mm256_set1_epi16(static_cast<int16_t>(w0));
    const __m256i v1 = _mm256_set1_epi16(static_cast<int16_t>(w1));
    const __m256i two = _mm256_set1_epi16(2);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i bytes =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(SixteenAvx2(h0 + i, h1 + i, v0, v1, two),
                                                         SixteenAvx2(h0 + i + 16, h1 + i + 16, v0, v1, two)),
                                     0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    return i;
}

const bool kAvx2 = __builtin_cpu_supports("avx2");
#else
constexpr bool kAvx2 = false;
#endif

#if defined(__SSE2__)
// Output pixels d and d + 1 as eight 16-bit values, each source pixel read as four bytes (for three
// channels the fourth belongs to the next pixel and is computed for nothing).
template <int C>
__m128i HorizontalPairSse2(const uint8_t* row, const Axis& x, int d) {
    const __m128i zero = _mm_setzero_si128();
    int32_t a0, b0, a1, b1;
    std::memcpy(&a0, row + static_cast<size_t>(x.index0[d]) * C, 4);
    std::memcpy(&b0, row + static_cast<size_t>(x.index1[d]) * C, 4);
    std::memcpy(&a1, row + static_cast<size_t>(x.index0[d + 1]) * C, 4);
    std::memcpy(&b1, row + static_cast<size_t>(x.index1[d + 1]) * C, 4);
    const __m128i a =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a0), _mm_cvtsi32_si128(a1)), zero);
    const __m128i b =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(b0), _mm_cvtsi32_si128(b1)), zero);
    const __m128i weights =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.weight.data() + static_cast<size_t>(d) * 2));
    const __m128i w0 = _mm_shuffle_epi32(weights, 0x00);
    const __m128i w1 = _mm_shuffle_epi32(weights, 0x55);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w0), 4);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w1), 4);
    return _mm_packs_epi32(lo, hi);
}
#endif

template <int C>
void HorizontalRow(const uint8_t* row, const Axis& x, int destinationWidth, int16_t* out) {
    int d = 0;
#if defined(__x86_64__)
    if (kAvx2) d = HorizontalRowAvx2<C>(row, x, destinationWidth, out);
#endif
#if defined(__SSE2__)
    if constexpr (C == 4) {
        for (; d + 2 <= destinationWidth; d += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(d) * 4),
                             HorizontalPairSse2<4>(row, x, d));
    }
    if constexpr (C == 3) {
        // The four-byte reads stay inside the row while the right neighbour is not the last pixel, and
        // each pair is stored as two 4-value halves whose fourth value the next store overwrites, so the
        // loop leaves at least one pixel to the plain loop below.
        for (; d + 2 < destinationWidth && x.index1[d + 1] + 1 < x.sourceSize; d += 2) {
            const __m128i packed = HorizontalPairSse2<3>(row, x, d);
            int16_t* o = out + static_cast<size_t>(d) * 3;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3), _mm_unpackhi_epi64(packed, packed));
        }
    }
#endif
    for (; d < destinationWidth; ++d) {
        const uint8_t* a = row + static_cast<size_t>(x.index0[d]) * C;
        const uint8_t* b = row + static_cast<size_t>(x.index1[d]) * C;
        const int w0 = x.weight[static_cast<size_t>(d) * 2];
        const int w1 = x.weight[static_cast<size_t>(d) * 2 + 1];
        for (int c = 0; c < C; ++c) out[static_cast<size_t>(d) * C + c] = HorizontalValue(a[c], b[c], w0, w1);
    }
}

void VerticalRow(const int16_t* h0, const int16_t* h1, int w0, int w1, int count, uint8_t* out) {
    int i = 0;
#if defined(__x86_64__)
    if (kAvx2) i = VerticalRowAvx2(h0, h1, w0, w1, count, out);
#endif
#if defined(__SSE2__)
    const __m128i v0 = _mm_set1_epi16(static_cast<int16_t>(w0));
    const __m128i v1 = _mm_set1_epi16(static_cast<int16_t>(w1));
    const __m128i two = _mm_set1_epi16(2);
    auto eight = [&](int at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(a, v0), _mm_mulhi_epi16(b, v1)), two);
        return _mm_srai_epi16(sum, 2);
    };
    for (; i + 16 <= count; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i + 8)));
    }
#endif
    for (; i < count; ++i) out[i] = VerticalValue(h0[i], h1[i], w0, w1);
}

template <int C>
void ResizeRows(const uint8_t* source, int sourceWidth, uint8_t* destination, int destinationWidth,
                const Axis& x, const Axis& y, int rowBegin, int rowEnd) {
    const size_t rowValues = static_cast<size_t>(destinationWidth) * C;
    thread_local std::vector<int16_t> buffers;
    buffers.resize(rowValues * 2);
    int16_t* rows[2] = {buffers.data(), buffers.data() + rowValues};
    int cached[2] = {-1, -1};
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * C;
    auto row = [&](int sourceRow) -> const int16_t* {
        for (int k = 0; k < 2; ++k) {
            if (cached[k] == sourceRow) return rows[k];
        }
        // Source rows only grow along a chunk, so the smaller cached row is the one no longer needed.
        const int slot = cached[0] < cached[1] ? 0 : 1;
        HorizontalRow<C>(source + static_cast<size_t>(sourceRow) * sourceStride, x, destinationWidth,
                         rows[slot]);
        cached[slot] = sourceRow;
        return rows[slot];
    };
    for (int d = rowBegin; d < rowEnd; ++d) {
        const int y0 = y.index0[d];
        const int y1 = y.index1[d];
        const int16_t* h0 = row(y0);
        const int16_t* h1 = y1 == y0 ? h0 : row(y1);
        VerticalRow(h0, h1, y.weight[static_cast<size_t>(d) * 2], y.weight[static_cast<size_t>(d) * 2 + 1],
                    static_cast<int>(rowValues), destination + static_cast<size_t>(d) * rowValues);
    }
}

}  // namespace

void ResizeBilinearPixels(const uint8_t* source, int sourceWidth, int sourceHeight, int channels,
                          uint8_t* destination, int destinationWidth, int destinationHeight,
                          WorkerPool* pool) {
    ARCON_FAIL_COND(sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1,
                    "Resize sizes must be at least 1 x 1");
    ARCON_FAIL_COND(channels != 3 && channels != 4, "Resize handles 3 or 4 channels");
    const Axis x = MakeAxis(sourceWidth, destinationWidth);
    const Axis y = MakeAxis(sourceHeight, destinationHeight);
    auto work = [&](int begin, int end) {
        if (channels == 4) {
            ResizeRows<4>(source, sourceWidth, destination, destinationWidth, x, y, begin, end);
        } else {
            ResizeRows<3>(source, sourceWidth, destination, destinationWidth, x, y, begin, end);
        }
    };
    if (pool == nullptr) {
        work(0, destinationHeight);
    } else {
        pool->ParallelFor(destinationHeight, kRowsPerChunk, work);
    }
}

void ResizeBilinear(Texture& texture, int width, int height, ResizeThreads threads) {
    ARCON_FAIL_COND(width < 1 || height < 1, "Resize to a size below 1 x 1");
    const int channels = BytesPerPixel(texture.format());
    PixelBuffer pixels(Texture::ChainBytes(width, height, texture.format(), MipChain::No));
    ResizeBilinearPixels(texture.MipData(0).data(), texture.width(), texture.height(), channels,
                         pixels.data(), width, height,
                         threads == ResizeThreads::Workers ? &WorkerPool::Shared() : nullptr);
    texture.ReplacePixels(width, height, std::move(pixels));
}

}  // namespace arcon::graphics
