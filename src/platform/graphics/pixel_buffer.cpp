#include "platform/graphics/pixel_buffer.h"

#include <algorithm>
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

void Unmap(const std::vector<Block>& blocks) {
    for (const Block& block : blocks) munmap(block.base, block.size);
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
        std::vector<Block> unmap;
        uint8_t* taken = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto best = blocks_.end();
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
                if (it->size >= size && (best == blocks_.end() || it->size < best->size)) best = it;
            }
            if (best == blocks_.end()) {
                unmap.swap(blocks_);
                bytes_ = 0;
            } else {
                const Block block = *best;
                blocks_.erase(best);
                bytes_ -= block.size;
                taken = block.base;
                Block rest{block.base + size, block.size - size, block.freed};
                if (rest.size >= kMappedPixelBytes) {
                    blocks_.push_back(rest);
                    bytes_ += rest.size;
                } else if (rest.size > 0) {
                    unmap.push_back(rest);
                }
            }
        }
        Unmap(unmap);
        return taken;
    }

    void Put(uint8_t* base, size_t size) {
        if (size > kPixelCacheBytes) {
            munmap(base, size);
            return;
        }
        std::vector<Block> unmap;
        {
            std::lock_guard lock(mutex_);
            // The oldest blocks make room.
            while (bytes_ + size > kPixelCacheBytes) {
                auto oldest =
                    std::min_element(blocks_.begin(), blocks_.end(),
                                     [](const Block& a, const Block& b) { return a.freed < b.freed; });
                bytes_ -= oldest->size;
                unmap.push_back(*oldest);
                blocks_.erase(oldest);
            }
            if (!trimming_) {
                try {
                    std::thread([this] { ReleaseWhenIdle(); }).detach();
                    trimming_ = true;
                } catch (const std::system_error&) {
                    // Without its thread the cache could not give blocks back when idle: it keeps none.
                    unmap.push_back(Block{base, size, {}});
                }
            }
            if (trimming_) {
                blocks_.push_back(Block{base, size, SteadyClock::now()});
                bytes_ += size;
            }
        }
        changed_.notify_one();
        Unmap(unmap);
    }

    void ReleaseFreedBefore(SteadyClock::time_point freedBefore) {
        std::vector<Block> unmap;
        {
            std::lock_guard lock(mutex_);
            TakeFreedBefore(freedBefore, unmap);
        }
        Unmap(unmap);
    }

    bool Empty() const { return bytes_.load(std::memory_order_relaxed) == 0; }

    CachedPixelBlocks Contents() {
        std::lock_guard lock(mutex_);
        return CachedPixelBlocks{blocks_.size(), bytes_};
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
    void TakeFreedBefore(SteadyClock::time_point freedBefore, std::vector<Block>& out) {
        auto kept = std::partition(blocks_.begin(), blocks_.end(),
                                   [&](const Block& block) { return !(block.freed < freedBefore); });
        for (auto it = kept; it != blocks_.end(); ++it) {
            bytes_ -= it->size;
            out.push_back(*it);
        }
        blocks_.erase(kept, blocks_.end());
    }

    // The cache's own thread: sleeps until the oldest block has waited the idle period, gives back what
    // has, and sleeps again; with no block cached it sleeps until one is.
    [[noreturn]] void ReleaseWhenIdle() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (blocks_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto oldest =
                std::min_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
                    return a.freed < b.freed;
                })->freed;
            if (oldest + idle_ > SteadyClock::now()) {
                changed_.wait_until(lock, oldest + idle_);
                continue;
            }
            std::vector<Block> unmap;
            TakeFreedBefore(SteadyClock::now() - idle_ + std::chrono::nanoseconds(1), unmap);
            lock.unlock();
            Unmap(unmap);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> blocks_;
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
