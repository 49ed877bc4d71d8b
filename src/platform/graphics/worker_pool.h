#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace arcon::graphics {

// Worker threads that split a range of work items with the calling thread. One job runs at a time; the
// caller waits until every item of it is done.
//
// Threads are started only when a job has chunks for them, up to the pool's size, and only as many of
// them are woken as the job has chunks to share: a process that never runs a parallel job has none, and
// a small job does not wake the whole pool. A worker that has just finished spins briefly for the next
// job, so that jobs of a millisecond or less coming back to back do not pay for waking threads; its spin
// halves each time no job came in time, so that jobs far apart (or none at all) cost it nothing while
// it is idle, and comes back in full as soon as jobs follow each other closely again.
class WorkerPool {
public:
    // `threads` counts the caller too: 1 runs everything on the caller.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads a job may use, the caller's included.
    int threadCount() const { return maxWorkers_ + 1; }
    // Worker threads started so far.
    int startedWorkers() const;

    // Calls fn(begin, end) over [0, count) in chunks of at most `grain` items, spread over the threads. Not
    // to be called from inside fn.
    void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& fn);

    // A process-wide pool with one thread per processor this process may run on.
    static WorkerPool& Shared();

private:
    struct Job {
        const std::function<void(int, int)>* fn = nullptr;
        int count = 0;
        int grain = 1;
    };

    void WorkerLoop();
    // Runs chunks of the job of `generation` until none is left; stops at once if another job has begun.
    void RunChunks(uint32_t generation, const Job& job);

    int maxWorkers_ = 0;
    std::vector<std::thread> workers_;  // grows under jobMutex_ only
    mutable std::mutex jobMutex_;       // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Job job_;
    // Generation of the current job in the high half, index of its next item in the low half: a worker
    // claims items only of the job it read, however late it wakes.
    std::atomic<uint64_t> cursor_{0};
    std::atomic<uint32_t> generation_{0};
    std::atomic<int> chunksLeft_{0};
    bool stopping_ = false;
};

}  // namespace arcon::graphics
