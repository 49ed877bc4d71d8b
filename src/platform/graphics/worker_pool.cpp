#include "platform/graphics/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace arcon::graphics {

namespace {

constexpr auto kSpin = std::chrono::microseconds(200);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

void WorkerPool::ParallelFor(int count, int grain, const std::function<void(int, int)>& fn) {
    if (count <= 0) return;
    grain = std::max(1, grain);
    if (workers_.empty() || count <= grain) {
        fn(0, count);
        return;
    }
    std::lock_guard jobLock(jobMutex_);
    Job job{&fn, count, grain};
    uint32_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        generation = generation_.load() + 1;
        chunksLeft_.store((count + grain - 1) / grain);
        cursor_.store(static_cast<uint64_t>(generation) << 32);
        generation_.store(generation);
    }
    wake_.notify_all();
    RunChunks(generation, job);
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (chunksLeft_.load(std::memory_order_acquire) > 0 && std::chrono::steady_clock::now() < spinUntil)
        Relax();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return chunksLeft_.load(std::memory_order_acquire) == 0; });
}

void WorkerPool::RunChunks(uint32_t generation, const Job& job) {
    uint64_t cursor = cursor_.load(std::memory_order_relaxed);
    for (;;) {
        if (static_cast<uint32_t>(cursor >> 32) != generation) return;
        const int begin = static_cast<int>(static_cast<uint32_t>(cursor));
        if (begin >= job.count) return;
        const uint64_t next = cursor + static_cast<uint64_t>(job.grain);
        if (!cursor_.compare_exchange_weak(cursor, next, std::memory_order_acq_rel)) continue;
        (*job.fn)(begin, std::min(job.count, begin + job.grain));
        if (chunksLeft_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            finished_.notify_all();
        }
        cursor = cursor_.load(std::memory_order_relaxed);
    }
}

void WorkerPool::WorkerLoop() {
    uint32_t seen = 0;
    for (;;) {
        // Spin a little for the next job before sleeping.
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        while (generation_.load(std::memory_order_acquire) == seen &&
               std::chrono::steady_clock::now() < spinUntil) {
            Relax();
        }
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_.load() != seen; });
            if (stopping_) return;
            seen = generation_.load();
            job = job_;
        }
        RunChunks(seen, job);
    }
}

}  // namespace arcon::graphics
