#include "platform/graphics/worker_pool.h"

#include <atomic>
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
