#include "platform/graphics/pixel_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

#if defined(__linux__)

constexpr size_t kMiB = size_t{1} << 20;

// Whether the system still has the page at `p` mapped for this process.
bool Mapped(const void* p) {
    static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    const auto* page = static_cast<const uint8_t*>(p) - reinterpret_cast<uintptr_t>(p) % kPage;
    return mincore(const_cast<uint8_t*>(page), 1, &resident) == 0;
}

// Whether any page of [p, p + bytes) is still mapped, looked at a huge page at a time (blocks are given
// back whole or in huge pages).
bool AnyPageMapped(const uint8_t* p, size_t bytes) {
    for (size_t offset = 0; offset < bytes; offset += kPixelPageBytes) {
        if (Mapped(p + offset)) return true;
    }
    return false;
}

struct Live {
    uint8_t* p;
    size_t bytes;
    uint8_t stamp;
};

// One byte a page and the last byte carry the block's stamp: enough to see a block that another one
// overlaps, without writing megabytes each step.
void Stamp(const Live& block) {
    for (size_t i = 0; i < block.bytes; i += 4096) block.p[i] = block.stamp;
    block.p[block.bytes - 1] = block.stamp;
}

bool StampIntact(const Live& block) {
    for (size_t i = 0; i < block.bytes; i += 4096) {
        if (block.p[i] != block.stamp) return false;
    }
    return block.p[block.bytes - 1] == block.stamp;
}

bool Overlap(const Live& a, const Live& b) { return a.p < b.p + b.bytes && b.p < a.p + a.bytes; }

// Every test starts and ends with an empty cache, and keeps its blocks however slowly it runs.
class PixelCacheTest : public testing::Test {
protected:
    void SetUp() override {
        previousIdle_ = SetPixelCacheIdlePeriod(std::chrono::hours(1));
        ReleaseCachedPixelBlocks();
    }
    void TearDown() override {
        ReleaseCachedPixelBlocks();
        SetPixelCacheIdlePeriod(previousIdle_);
    }

    static Live Allocate(size_t bytes, uint8_t stamp) {
        Live block{static_cast<uint8_t*>(AllocatePixelBytes(bytes)), bytes, stamp};
        Stamp(block);
        return block;
    }

private:
    std::chrono::milliseconds previousIdle_{};
};

// A freed block serves the next allocation it holds, from its start; what is left over stays cached while
// it can still serve one, and is given back when it cannot. An allocation none can serve gets a block of
// its own, and the cache gives back everything it held.
TEST_F(PixelCacheTest, ServesOnlyAllocationsAFreedBlockHoldsAndNeverABlockInUse) {
    uint8_t* whole = static_cast<uint8_t*>(AllocatePixelBytes(14 * kMiB));
    FreePixelBytes(whole, 14 * kMiB);
    EXPECT_EQ(PixelCacheContents().blocks, 1u);
    EXPECT_EQ(PixelCacheContents().bytes, 14 * kMiB);

    // Sizes between huge pages are rounded up to them: 5 MiB and a byte take 6 MiB.
    const Live a = Allocate(5 * kMiB + 1, 1);
    EXPECT_EQ(a.p, whole);
    EXPECT_EQ(PixelCacheContents().bytes, 8 * kMiB);
    const Live b = Allocate(6 * kMiB, 2);
    EXPECT_EQ(b.p, whole + 6 * kMiB);
    EXPECT_FALSE(Overlap(a, b));
    // 2 MiB are left, too few for any allocation that is mapped: they go back at once.
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_FALSE(AnyPageMapped(whole + 12 * kMiB, 2 * kMiB));

    // The freed 6 MiB cannot hold 10: the new block is one of its own, beside b and not over it.
    FreePixelBytes(a.p, a.bytes);
    const Live c = Allocate(10 * kMiB, 3);
    EXPECT_FALSE(Overlap(c, b));
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    if (c.p >= whole + 6 * kMiB || c.p + c.bytes <= whole) {
        EXPECT_FALSE(AnyPageMapped(whole, 6 * kMiB));  // given back, not merely forgotten
    }
    EXPECT_TRUE(StampIntact(b));
    EXPECT_TRUE(StampIntact(c));
    FreePixelBytes(b.p, b.bytes);
    FreePixelBytes(c.p, c.bytes);
    EXPECT_EQ(PixelCacheContents().blocks, 2u);

    // A small allocation is one the cache cannot serve either.
    void* small = AllocatePixelBytes(1000);
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_FALSE(AnyPageMapped(b.p, b.bytes));
    EXPECT_FALSE(AnyPageMapped(c.p, c.bytes));
    FreePixelBytes(small, 1000);
}

// Allocations and frees of many sizes, the heap kind among them, in an order that keeps several blocks
// alive and cached at once: live blocks never overlap nor lose their bytes, the cache stays within its
// bound, and once emptied the blocks it held are gone from memory. (Only those freed last are looked at:
// the ranges of blocks given back earlier may since have been mapped again, by this test or the heap.)
TEST_F(PixelCacheTest, LiveBlocksStayApartAndFreedOnesAreAllGivenBack) {
    const size_t sizes[] = {4 * kMiB, 6 * kMiB - 5, 4 * kMiB - 1, 10 * kMiB, 12 * kMiB, 8 * kMiB, 20 * kMiB};
    std::vector<Live> live;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int step = 0; step < 300; ++step) {
        if (live.size() < 3 || (live.size() < 6 && next() % 2 == 0)) {
            live.push_back(Allocate(sizes[next() % std::size(sizes)], static_cast<uint8_t>(step)));
            for (size_t i = 0; i + 1 < live.size(); ++i) {
                ASSERT_FALSE(Overlap(live[i], live.back())) << "step " << step;
            }
        } else {
            const size_t victim = next() % live.size();
            ASSERT_TRUE(StampIntact(live[victim])) << "step " << step;
            FreePixelBytes(live[victim].p, live[victim].bytes);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
        }
        ASSERT_LE(PixelCacheContents().bytes, kPixelCacheBytes);
    }
    std::vector<Live> freed;
    for (const Live& block : live) {
        EXPECT_TRUE(StampIntact(block));
        FreePixelBytes(block.p, block.bytes);
        if (block.bytes >= kMappedPixelBytes) freed.push_back(block);
    }
    EXPECT_GT(PixelCacheContents().blocks, 0u);
    ReleaseCachedPixelBlocks();
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_EQ(PixelCacheContents().bytes, 0u);
    for (const Live& block : freed) EXPECT_FALSE(AnyPageMapped(block.p, block.bytes));
}

// The cache holds at most its bound: the blocks freed first make room, and one larger than the bound is
// given back at once.
TEST_F(PixelCacheTest, StaysWithinItsBound) {
    // Pages never written take no memory: these blocks are not written.
    constexpr size_t kBlock = 40 * kMiB;
    std::vector<uint8_t*> blocks;
    blocks.reserve(5);
    for (int i = 0; i < 5; ++i) blocks.push_back(static_cast<uint8_t*>(AllocatePixelBytes(kBlock)));
    for (uint8_t* block : blocks) FreePixelBytes(block, kBlock);
    EXPECT_EQ(PixelCacheContents().bytes, 3 * kBlock);
    EXPECT_FALSE(AnyPageMapped(blocks[0], kBlock));
    EXPECT_FALSE(AnyPageMapped(blocks[1], kBlock));
    EXPECT_TRUE(Mapped(blocks[4]));

    constexpr size_t kHuge = kPixelCacheBytes + kMiB;
    auto* huge = static_cast<uint8_t*>(AllocatePixelBytes(kHuge));  // none can serve it: all are given back
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    FreePixelBytes(huge, kHuge);
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_FALSE(AnyPageMapped(huge, kHuge));
}

// Blocks go back once idle: those freed before the moment asked for, and, by the cache's own thread,
// every block that has waited its idle period.
TEST_F(PixelCacheTest, GivesBackBlocksThatWaitedTheirIdlePeriod) {
    const Live first = Allocate(6 * kMiB, 1);
    FreePixelBytes(first.p, first.bytes);
    ReleaseCachedPixelBlocks(std::chrono::steady_clock::now() - std::chrono::minutes(1));
    EXPECT_EQ(PixelCacheContents().blocks, 1u);
    const auto between = std::chrono::steady_clock::now();
    const Live second = Allocate(8 * kMiB, 2);  // a block of its own: the 6 MiB one was given back
    FreePixelBytes(second.p, second.bytes);
    ReleaseCachedPixelBlocks(between);
    EXPECT_EQ(PixelCacheContents().blocks, 1u);
    EXPECT_EQ(PixelCacheContents().bytes, 8 * kMiB);

    SetPixelCacheIdlePeriod(std::chrono::milliseconds(0));
    // The thread unmaps a block just after it takes it out of the cache.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((PixelCacheContents().blocks > 0 || AnyPageMapped(second.p, second.bytes)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_FALSE(AnyPageMapped(second.p, second.bytes));
}

// Populating the pages of a reused block keeps what it holds.
TEST_F(PixelCacheTest, PopulatingKeepsTheBytesOfAReusedBlock) {
    const Live fresh = Allocate(6 * kMiB, 0);
    std::memset(fresh.p, 0x5a, fresh.bytes);
    FreePixelBytes(fresh.p, fresh.bytes);
    auto* reused = static_cast<uint8_t*>(AllocatePixelBytes(6 * kMiB));
    ASSERT_EQ(reused, fresh.p);
    PopulatePixelBytes(reused + 100, 3 * kMiB);  // not on a page boundary
    PopulatePixelBytes(reused + 3 * kMiB, 3 * kMiB);
    EXPECT_TRUE(std::all_of(reused, reused + 6 * kMiB, [](uint8_t b) { return b == 0x5a; }));
    FreePixelBytes(reused, 6 * kMiB);
}

#endif

}  // namespace
}  // namespace arcon::graphics
