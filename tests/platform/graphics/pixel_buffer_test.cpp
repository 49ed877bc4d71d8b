#include "platform/graphics/pixel_buffer.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace arcon::graphics {
namespace {

uint8_t Pattern(size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 11); }

// Buffers on either side of the size from which they are mapped on their own: growing, copying and
// shrinking move the bytes between the two kinds of block and each is freed the way it was allocated.
TEST(PixelBufferTest, KeepsItsBytesAcrossGrowthCopiesAndShrinking) {
    for (size_t size : {size_t{1000}, (size_t{4} << 20) - 1, size_t{4} << 20, size_t{9} << 20}) {
        PixelBuffer buffer(size);
        for (size_t i = 0; i < size; ++i) buffer[i] = Pattern(i);
#if defined(__linux__)
        if (size >= (size_t{4} << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % (size_t{2} << 20), 0u) << size;
        }
#endif
        buffer.resize(size * 2 + 3);  // grows into a new block
        for (size_t i = size; i < buffer.size(); ++i) buffer[i] = Pattern(i);
        const PixelBuffer copy = buffer;
        buffer.resize(size / 3 + 1);
        buffer.shrink_to_fit();  // a smaller block, perhaps of the other kind
        for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], Pattern(i)) << size << " at " << i;
        ASSERT_EQ(copy.size(), size * 2 + 3);
        for (size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy[i], Pattern(i)) << size << " at " << i;
    }
}

}  // namespace
}  // namespace arcon::graphics
