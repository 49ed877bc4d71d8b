#include "platform/graphics/bilinear_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {

namespace {

constexpr int kCoefBits = 11;
constexpr int kCoefOne = 1 << kCoefBits;
constexpr int kRowsPerChunk = 8;

// Portable 4-lane vectors (GCC and Clang lower them to SSE2 or NEON).
typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint8_t V4u8 __attribute__((vector_size(4)));

struct Axis {
    std::vector<int> index0;  // first neighbour, in pixels
    std::vector<int> index1;  // second neighbour
    std::vector<int> weight;  // weight of the second neighbour, 0..kCoefOne
};

Axis MakeAxis(int sourceSize, int destinationSize) {
    Axis axis;
    axis.index0.resize(static_cast<size_t>(destinationSize));
    axis.index1.resize(static_cast<size_t>(destinationSize));
    axis.weight.resize(static_cast<size_t>(destinationSize));
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    for (int d = 0; d < destinationSize; ++d) {
        const float s = static_cast<float>((d + 0.5) * scale - 0.5);
        int i0 = static_cast<int>(std::floor(s));
        float f = s - static_cast<float>(i0);
        if (i0 < 0) {
            i0 = 0;
            f = 0;
        }
        if (i0 >= sourceSize - 1) {
            i0 = sourceSize - 1;
            f = 0;
        }
        axis.index0[d] = i0;
        axis.index1[d] = std::min(i0 + 1, sourceSize - 1);
        axis.weight[d] = static_cast<int>(std::lround(f * kCoefOne));
    }
    return axis;
}

// One source row interpolated along x, in fixed point (value * kCoefOne).
template <int C>
void HorizontalRow(const uint8_t* row, const Axis& x, int destinationWidth, int32_t* out) {
    if constexpr (C == 4) {
        for (int d = 0; d < destinationWidth; ++d) {
            V4u8 a8;
            V4u8 b8;
            std::memcpy(&a8, row + static_cast<size_t>(x.index0[d]) * 4, 4);
            std::memcpy(&b8, row + static_cast<size_t>(x.index1[d]) * 4, 4);
            const V4i a = __builtin_convertvector(a8, V4i);
            const V4i b = __builtin_convertvector(b8, V4i);
            const int32_t w1 = x.weight[d];
            const V4i v = a * (kCoefOne - w1) + b * w1;
            std::memcpy(out + static_cast<size_t>(d) * 4, &v, sizeof v);
        }
    } else {
        for (int d = 0; d < destinationWidth; ++d) {
            const uint8_t* a = row + static_cast<size_t>(x.index0[d]) * C;
            const uint8_t* b = row + static_cast<size_t>(x.index1[d]) * C;
            const int32_t w1 = x.weight[d];
            const int32_t w0 = kCoefOne - w1;
            for (int c = 0; c < C; ++c) out[static_cast<size_t>(d) * C + c] = a[c] * w0 + b[c] * w1;
        }
    }
}

void VerticalRow(const int32_t* h0, const int32_t* h1, int32_t w1, int count, uint8_t* out) {
    const int32_t w0 = kCoefOne - w1;
    constexpr int32_t kRound = 1 << (2 * kCoefBits - 1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        V4i a;
        V4i b;
        std::memcpy(&a, h0 + i, sizeof a);
        std::memcpy(&b, h1 + i, sizeof b);
        const V4i v = (a * w0 + b * w1 + kRound) >> (2 * kCoefBits);
        const V4u8 o = __builtin_convertvector(v, V4u8);
        std::memcpy(out + i, &o, 4);
    }
    for (; i < count; ++i)
        out[i] = static_cast<uint8_t>((h0[i] * w0 + h1[i] * w1 + kRound) >> (2 * kCoefBits));
}

template <int C>
void ResizeRows(const uint8_t* source, int sourceWidth, uint8_t* destination, int destinationWidth,
                const Axis& x, const Axis& y, int rowBegin, int rowEnd) {
    const size_t rowValues = static_cast<size_t>(destinationWidth) * C;
    thread_local std::vector<int32_t> buffers;
    buffers.resize(rowValues * 2);
    int32_t* rows[2] = {buffers.data(), buffers.data() + rowValues};
    int cached[2] = {-1, -1};
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * C;
    auto row = [&](int sourceRow) -> const int32_t* {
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
        const int32_t* h0 = row(y0);
        const int32_t* h1 = y1 == y0 ? h0 : row(y1);
        VerticalRow(h0, h1, y.weight[d], static_cast<int>(rowValues),
                    destination + static_cast<size_t>(d) * rowValues);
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
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) *
                                static_cast<size_t>(channels));
    ResizeBilinearPixels(texture.MipData(0).data(), texture.width(), texture.height(), channels,
                         pixels.data(), width, height,
                         threads == ResizeThreads::Workers ? &WorkerPool::Shared() : nullptr);
    texture.ReplacePixels(width, height, std::move(pixels));
}

}  // namespace arcon::graphics
