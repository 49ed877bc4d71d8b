#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace arcon::graphics {

// Bytes for pixels: large blocks come straight from the system, aligned to and advised for huge pages;
// small ones from operator new. The size freed is the size allocated.
//
// A freed large block is kept for a while in a cache and serves the next large allocation it can hold,
// so that a picture made after another one is freed writes pages the system has already supplied instead
// of waiting for fresh ones to be found and zeroed. The cache never adds to the memory in use: an
// allocation it cannot serve (a small one too) first gives every cached block back, it holds at most
// kPixelCacheBytes, and a block nobody has taken for kPixelCacheIdle goes back to the system on its own.
void* AllocatePixelBytes(size_t bytes);
void FreePixelBytes(void* p, size_t bytes) noexcept;

// Large blocks are supplied in pages of this size and start on such a page: threads that write one block
// together waste least when each page is first written by one thread only (see PopulatePixelBytes).
constexpr size_t kPixelPageBytes = size_t{2} << 20;
// From this size on a block is mapped on its own and cached when freed.
constexpr size_t kMappedPixelBytes = size_t{4} << 20;
constexpr size_t kPixelCacheBytes = size_t{128} << 20;
constexpr std::chrono::milliseconds kPixelCacheIdle{1000};

// Has the system supply (and zero) the pages of [p, p + bytes) of a large block now, on the calling
// thread; pages already supplied are left as they are. A page first touched by several threads at once is
// zeroed by each of them, so a block that many threads fill is best populated a page per thread first.
// Does nothing where the system cannot do it.
void PopulatePixelBytes(void* p, size_t bytes) noexcept;

struct CachedPixelBlocks {
    size_t blocks = 0;
    size_t bytes = 0;
};
CachedPixelBlocks PixelCacheContents();
// Gives back to the system every cached block freed before `freedBefore` (by default all of them).
void ReleaseCachedPixelBlocks(
    std::chrono::steady_clock::time_point freedBefore = std::chrono::steady_clock::time_point::max());
// How long a cached block waits for an allocation before it is given back; returns the previous period.
// Tests lengthen it so that the cache keeps its blocks however slowly they run.
std::chrono::milliseconds SetPixelCacheIdlePeriod(std::chrono::milliseconds period);

// An allocator for pixel bytes that leaves new elements uninitialised: a buffer sized for a decode, a
// resize or a copy is written whole right after, so zeroing it first would only cost a pass over memory
// (and take every page fault on the allocating thread instead of the threads that write the pixels).
// Large buffers are asked to be backed by huge pages, which cuts the page faults of a fresh 36 MB picture
// from thousands to a few dozen.
template <class T>
struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    T* allocate(size_t n) { return static_cast<T*>(AllocatePixelBytes(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreePixelBytes(p, n * sizeof(T)); }

    // Value-initialisation without arguments becomes default-initialisation: no zeroing.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept {
        return true;
    }
};

// Pixel bytes of a texture or a decoded picture.
using PixelBuffer = std::vector<uint8_t, PixelAllocator<uint8_t>>;

}  // namespace arcon::graphics
