#include "platform/graphics/worker_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

namespace arcon::graphics {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a thread spins for a job (a worker) or for the end of its job (the caller).
constexpr auto kSpin = std::chrono::microseconds(200);
// A worker's spin below this is not worth its clock readings: it sleeps at once.
constexpr auto kMinSpin = std::chrono::microseconds(5);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until `done()` or `budget` has passed; true when done() came true. The clock is read only every
// few rounds: a pause is much shorter than a clock reading.
template <typename Done>
bool SpinUntil(Clock::duration budget, Done done) {
    if (budget <= Clock::duration::zero()) return done();
    const auto until = Clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            Relax();
        }
        if (Clock::now() >= until) return done();
    }
}

int UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

WorkerPool::WorkerPool(int threads) : maxWorkers_(std::max(0, threads - 1)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    std::lock_guard jobLock(jobMutex_);
    for (auto& t : workers_) t.join();
}

int WorkerPool::startedWorkers() const {
    std::lock_guard jobLock(jobMutex_);
    return static_cast<int>(workers_.size());
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(UsableProcessors());
    return pool;
}

void WorkerPool::ParallelFor(int count, int grain, const std::function<void(int, int)>& fn) {
    if (count <= 0) return;
    grain = std::max(1, grain);
    const int chunks = (count - 1) / grain + 1;
    if (maxWorkers_ == 0 || chunks <= 1) {
        fn(0, count);
        return;
    }
    std::lock_guard jobLock(jobMutex_);
    // The caller takes chunks too: a job of n chunks has work for n - 1 workers at most.
    const int helpers = std::min(chunks - 1, maxWorkers_);
    while (static_cast<int>(workers_.size()) < helpers) workers_.emplace_back([this] { WorkerLoop(); });
    Job job{&fn, count, grain};
    uint32_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        generation = generation_.load() + 1;
        chunksLeft_.store(chunks);
        cursor_.store(static_cast<uint64_t>(generation) << 32);
        generation_.store(generation);
    }
    // Workers still spinning take the job without a wake-up; of the sleeping ones, only as many are woken
    // as there are chunks to share (a wake-up that finds no chunk left costs little more).
    if (helpers >= static_cast<int>(workers_.size())) {
        wake_.notify_all();
    } else {
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
    }
    RunChunks(generation, job);
    if (SpinUntil(kSpin, [this] { return chunksLeft_.load(std::memory_order_acquire) == 0; })) return;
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
    uint32_t seen = generation_.load();
    Clock::duration spin = kSpin;
    for (;;) {
        const auto idleSince = Clock::now();
        const bool caught =
            SpinUntil(spin, [&] { return generation_.load(std::memory_order_acquire) != seen; });
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_.load() != seen; });
            if (stopping_) return;
            seen = generation_.load();
            job = job_;
        }
        // Jobs that follow each other within the spin keep it whole; each one that came later halves it.
        if (caught || Clock::now() - idleSince <= kSpin) {
            spin = kSpin;
        } else {
            spin /= 2;
            if (spin < kMinSpin) spin = Clock::duration::zero();
        }
        RunChunks(seen, job);
    }
}

}  // namespace arcon::graphics
