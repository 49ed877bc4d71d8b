#include "platform/graphics/pixel_buffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace arcon::graphics {

namespace {

using SteadyClock = std::chrono::steady_clock;

#if defined(__linux__)
size_t MappedSize(size_t bytes) { return (bytes + kPixelPageBytes - 1) / kPixelPageBytes * kPixelPageBytes; }

uint8_t* MapBlock(size_t size) {
    // Map a huge page more than needed, then give back the ends so that the block starts on a huge-page
    // boundary: only then can the kernel back it with huge pages.
    void* mapped =
        mmap(nullptr, size + kPixelPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<uint8_t*>(mapped);
    const size_t misalignment = reinterpret_cast<uintptr_t>(base) % kPixelPageBytes;
    const size_t head = misalignment == 0 ? 0 : kPixelPageBytes - misalignment;
    if (head > 0) munmap(base, head);
    if (kPixelPageBytes - head > 0) munmap(base + head + size, kPixelPageBytes - head);
    madvise(base + head, size, MADV_HUGEPAGE);
    return base + head;
}

struct Block {
    uint8_t* base = nullptr;
    size_t size = 0;  // a multiple of kPixelPageBytes
    SteadyClock::time_point freed;
};

// As many blocks as the cache can hold: each is at least kMappedPixelBytes.
constexpr size_t kMaxBlocks = kPixelCacheBytes / kMappedPixelBytes;

// Blocks in a fixed array: freeing pixels must not allocate, nor fail.
class BlockList {
public:
    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }
    Block* begin() { return items_.data(); }
    Block* end() { return items_.data() + count_; }
    void Add(const Block& block) { items_[count_++] = block; }  // never more than kMaxBlocks
    void Remove(Block* block) {
        *block = items_[--count_];  // order does not matter
    }
    void Clear() { count_ = 0; }
    Block* Oldest() {
        return std::min_element(begin(), end(),
                                [](const Block& a, const Block& b) { return a.freed < b.freed; });
    }

private:
    std::array<Block, kMaxBlocks + 1> items_{};  // one more: the block being freed beside those it evicts
    size_t count_ = 0;
};

void Unmap(BlockList& blocks) {
    for (const Block& block : blocks) munmap(block.base, block.size);
    blocks.Clear();
}

// Freed large blocks, each a mapping (or the head or tail of one) of its own. Blocks are given back
// outside the lock: unmapping 36 MB takes a fraction of a millisecond that other threads need not wait.
class BlockCache {
public:
    // Never destroyed: buffers that live in static objects are freed after every destructor has run.
    static BlockCache& Instance() {
        static auto* cache = new BlockCache;
        return *cache;
    }

    // The best-fitting cached block of at least `size` bytes, cut to `size` (a rest large enough to
    // serve an allocation stays cached); nullptr when none fits, and then no block stays cached.
    uint8_t* Take(size_t size) {
        BlockList unmap;
        uint8_t* taken = nullptr;
        {
            std::lock_guard lock(mutex_);
            Block* best = nullptr;
            for (Block& block : blocks_) {
                if (block.size >= size && (best == nullptr || block.size < best->size)) best = &block;
            }
            if (best == nullptr) {
                TakeFreedBefore(SteadyClock::time_point::max(), unmap);
            } else {
                const Block block = *best;
                blocks_.Remove(best);
                bytes_ -= block.size;
                taken = block.base;
                const Block rest{block.base + size, block.size - size, block.freed};
                if (rest.size >= kMappedPixelBytes) {
                    blocks_.Add(rest);
                    bytes_ += rest.size;
                } else if (rest.size > 0) {
                    unmap.Add(rest);
                }
            }
        }
        Unmap(unmap);
        return taken;
    }

    void Put(uint8_t* base, size_t size) {
        BlockList unmap;
        {
            std::lock_guard lock(mutex_);
            // The oldest blocks make room.
            while (size <= kPixelCacheBytes && bytes_ + size > kPixelCacheBytes) {
                Block* oldest = blocks_.Oldest();
                bytes_ -= oldest->size;
                unmap.Add(*oldest);
                blocks_.Remove(oldest);
            }
            if (!trimming_ && size <= kPixelCacheBytes) {
                try {
                    std::thread([this] { ReleaseWhenIdle(); }).detach();
                    trimming_ = true;
                } catch (const std::system_error&) {
                    // Without its thread the cache could not give blocks back when idle: it keeps none.
                }
            }
            if (trimming_ && size <= kPixelCacheBytes) {
                blocks_.Add(Block{base, size, SteadyClock::now()});
                bytes_ += size;
            } else {
                unmap.Add(Block{base, size, {}});
            }
        }
        changed_.notify_one();
        Unmap(unmap);
    }

    void ReleaseFreedBefore(SteadyClock::time_point freedBefore) {
        BlockList unmap;
        {
            std::lock_guard lock(mutex_);
            TakeFreedBefore(freedBefore, unmap);
        }
        Unmap(unmap);
    }

    bool Empty() const { return bytes_.load(std::memory_order_relaxed) == 0; }

    CachedPixelBlocks Contents() {
        std::lock_guard lock(mutex_);
        return CachedPixelBlocks{blocks_.Count(), bytes_};
    }

    std::chrono::milliseconds SetIdlePeriod(std::chrono::milliseconds period) {
        std::chrono::milliseconds previous;
        {
            std::lock_guard lock(mutex_);
            previous = idle_;
            idle_ = period;
        }
        changed_.notify_one();
        return previous;
    }

private:
    void TakeFreedBefore(SteadyClock::time_point freedBefore, BlockList& out) {
        for (Block* block = blocks_.begin(); block != blocks_.end();) {
            if (block->freed < freedBefore) {
                bytes_ -= block->size;
                out.Add(*block);
                blocks_.Remove(block);  // the last block moves here: look at this place again
            } else {
                ++block;
            }
        }
    }

    // The cache's own thread: sleeps until the oldest block has waited the idle period, gives back what
    // has, and sleeps again; with no block cached it sleeps until one is.
    [[noreturn]] void ReleaseWhenIdle() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (blocks_.Empty()) {
                changed_.wait(lock);
                continue;
            }
            const SteadyClock::time_point due = blocks_.Oldest()->freed + idle_;
            if (due > SteadyClock::now()) {
                changed_.wait_until(lock, due);
                continue;
            }
            BlockList unmap;
            TakeFreedBefore(SteadyClock::now() - idle_ + std::chrono::nanoseconds(1), unmap);
            lock.unlock();
            Unmap(unmap);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    BlockList blocks_;
    std::atomic<size_t> bytes_ = 0;  // changed under the lock; read without it to see an empty cache
    std::chrono::milliseconds idle_ = kPixelCacheIdle;
    bool trimming_ = false;
};
#endif

}  // namespace

void* AllocatePixelBytes(size_t bytes) {
#if defined(__linux__)
    if (bytes >= kMappedPixelBytes) {
        const size_t size = MappedSize(bytes);
        if (uint8_t* cached = BlockCache::Instance().Take(size)) return cached;
        return MapBlock(size);
    }
    // Nor can the cache serve a small allocation. Its blocks go back first here too, so that what the
    // work on small pictures takes after a large one is freed is not added to the large one's pages.
    if (!BlockCache::Instance().Empty())
        BlockCache::Instance().ReleaseFreedBefore(SteadyClock::time_point::max());
#endif
    return ::operator new(bytes);
}

void FreePixelBytes(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
#if defined(__linux__)
    if (bytes >= kMappedPixelBytes) {
        BlockCache::Instance().Put(static_cast<uint8_t*>(p), MappedSize(bytes));
        return;
    }
#endif
    ::operator delete(p);
}

void PopulatePixelBytes([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes == 0) return;
    // The advice takes whole pages: start at the page that holds `p`.
    static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const size_t intoPage = reinterpret_cast<uintptr_t>(p) % kPage;
    // Older kernels refuse the advice; the pages are then supplied as they are first written.
    madvise(static_cast<uint8_t*>(p) - intoPage, bytes + intoPage, MADV_POPULATE_WRITE);
#endif
}

CachedPixelBlocks PixelCacheContents() {
#if defined(__linux__)
    return BlockCache::Instance().Contents();
#else
    return {};
#endif
}

void ReleaseCachedPixelBlocks([[maybe_unused]] std::chrono::steady_clock::time_point freedBefore) {
#if defined(__linux__)
    BlockCache::Instance().ReleaseFreedBefore(freedBefore);
#endif
}

std::chrono::milliseconds SetPixelCacheIdlePeriod(std::chrono::milliseconds period) {
#if defined(__linux__)
    return BlockCache::Instance().SetIdlePeriod(period);
#else
    return period;
#endif
}

}  // namespace arcon::graphics
