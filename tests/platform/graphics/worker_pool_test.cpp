#include "platform/graphics/worker_pool.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::graphics {
namespace {

// Jobs back to back, each smaller than the thread count and each on its own stack data: a worker that woke
// late for one job must neither run a chunk of it after the call returned nor miss an item of the next.
TEST(WorkerPoolTest, EveryItemOfEveryJobRunsOnceBeforeTheCallReturns) {
    WorkerPool pool(4);
    for (int job = 0; job < 2000; ++job) {
        const int count = 1 + job % 9;
        std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
        pool.ParallelFor(count, 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
        });
        for (int i = 0; i < count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << job << " " << i;
    }
}

// Several threads share one pool: their jobs take turns, and chunks of every size split the range exactly.
TEST(WorkerPoolTest, JobsOfSeveralCallersAndGrainsCoverTheirRangeExactlyOnce) {
    WorkerPool pool(5);
    struct Shape {
        int count, grain;
    };
    const Shape shapes[] = {{1, 1}, {2, 1}, {7, 3}, {64, 64}, {65, 64}, {1000, 7}, {4096, 1}, {10, 100}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 3; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (const Shape& shape : shapes) {
                    std::vector<std::atomic<int>> hits(static_cast<size_t>(shape.count));
                    pool.ParallelFor(shape.count, shape.grain, [&](int begin, int end) {
                        if (end - begin > shape.grain || begin >= end) wrong.fetch_add(1);
                        for (int i = begin; i < end; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
                    });
                    for (const auto& h : hits)
                        if (h.load() != 1) wrong.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Threads are started for the chunks a job has to share, never more than the pool's size.
TEST(WorkerPoolTest, WorkersStartOnlyAsTheWorkNeedsThem) {
    WorkerPool pool(8);
    EXPECT_EQ(pool.threadCount(), 8);
    EXPECT_EQ(pool.startedWorkers(), 0);
    pool.ParallelFor(100, 100, [](int, int) {});
    EXPECT_EQ(pool.startedWorkers(), 0) << "one chunk runs on the caller";
    pool.ParallelFor(3, 1, [](int, int) {});
    EXPECT_EQ(pool.startedWorkers(), 2);
    pool.ParallelFor(1000, 1, [](int, int) {});
    EXPECT_EQ(pool.startedWorkers(), 7);
    EXPECT_GE(WorkerPool::Shared().threadCount(), 1);
}

TEST(WorkerPoolTest, OneThreadRunsOnTheCaller) {
    WorkerPool pool(1);
    EXPECT_EQ(pool.threadCount(), 1);
    int calls = 0;
    pool.ParallelFor(10, 3, [&](int begin, int end) {
        ++calls;
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, 10);
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace arcon::graphics
