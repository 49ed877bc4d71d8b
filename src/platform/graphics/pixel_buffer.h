#pragma once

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
void* AllocatePixelBytes(size_t bytes);
void FreePixelBytes(void* p, size_t bytes) noexcept;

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
