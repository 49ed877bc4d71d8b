#include "platform/graphics/pixel_buffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace arcon::graphics {

namespace {

#if defined(__linux__)
constexpr size_t kHugePage = size_t{2} << 20;
// From here on a buffer is mapped on its own: a picture of a few hundred thousand pixels or more.
constexpr size_t kMappedBytes = size_t{4} << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
#endif

}  // namespace

void* AllocatePixelBytes(size_t bytes) {
#if defined(__linux__)
    if (bytes >= kMappedBytes) {
        // Map a huge page more than needed, then give back the ends so that the block starts on a huge-page
        // boundary: only then can the kernel back it with huge pages.
        const size_t size = MappedSize(bytes);
        void* mapped =
            mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto* base = static_cast<uint8_t*>(mapped);
        const size_t misalignment = reinterpret_cast<uintptr_t>(base) % kHugePage;
        const size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
        if (head > 0) munmap(base, head);
        if (kHugePage - head > 0) munmap(base + head + size, kHugePage - head);
        madvise(base + head, size, MADV_HUGEPAGE);
        return base + head;
    }
#endif
    return ::operator new(bytes);
}

void FreePixelBytes(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
#if defined(__linux__)
    if (bytes >= kMappedBytes) {
        munmap(p, MappedSize(bytes));
        return;
    }
#endif
    ::operator delete(p);
}

}  // namespace arcon::graphics
