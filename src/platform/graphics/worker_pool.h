#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace arcon::graphics {

// A fixed set of worker threads that split a range of work items with the calling thread. One job runs
// at a time; the caller waits until every item of it is done.
class WorkerPool {
public:
    // `threads` counts the caller too: 1 runs everything on the caller.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls fn(begin, end) over [0, count) in chunks of at most `grain` items, spread over the threads.
    void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& fn);

    // A process-wide pool with one thread per processor.
    static WorkerPool& Shared();

private:
    void WorkerLoop();
    void RunChunks();

    std::vector<std::thread> workers_;
    std::mutex jobMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(int, int)>* fn_ = nullptr;
    int count_ = 0;
    int grain_ = 1;
    std::atomic<int> next_{0};
    int busyWorkers_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace arcon::graphics
