#include "platform/graphics/worker_pool.h"

#include <algorithm>

namespace arcon::graphics {

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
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
    std::lock_guard job(jobMutex_);
    {
        std::lock_guard lock(mutex_);
        fn_ = &fn;
        count_ = count;
        grain_ = grain;
        next_.store(0, std::memory_order_relaxed);
        busyWorkers_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    RunChunks();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return busyWorkers_ == 0; });
    fn_ = nullptr;
}

void WorkerPool::RunChunks() {
    for (;;) {
        const int begin = next_.fetch_add(grain_, std::memory_order_relaxed);
        if (begin >= count_) return;
        (*fn_)(begin, std::min(count_, begin + grain_));
    }
}

void WorkerPool::WorkerLoop() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        RunChunks();
        std::lock_guard lock(mutex_);
        if (--busyWorkers_ == 0) finished_.notify_one();
    }
}

}  // namespace arcon::graphics
