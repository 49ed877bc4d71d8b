#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace arcon::engine {

// Work that runs on a thread of its own while the frames go on, for steps too long for one frame (a large
// picture's copy and encoding). A task awaits it (`co_await job`: it reports done once the work has
// returned) and then takes the result. The work must not touch the scene: it gets what it needs by value
// or as data that nothing changes meanwhile. The destructor waits for the work to end, so a task stopped
// while it runs leaves nothing running behind it.
template <typename T>
class BackgroundJob {
public:
    explicit BackgroundJob(std::function<T()> work)
        : thread_([this, work = std::move(work)] {
              try {
                  result_.emplace(work());
              } catch (...) {
                  error_ = std::current_exception();
              }
              done_.store(true, std::memory_order_release);
          }) {}
    ~BackgroundJob() {
        if (thread_.joinable()) thread_.join();
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // The work's result; waits for it when it is not done yet. An exception of the work is thrown here, on
    // the awaiting side, where the engine ends the task and logs it.
    T Take() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    std::optional<T> result_;
    std::exception_ptr error_;
    std::atomic<bool> done_{false};
    // Last, so that it starts once everything the work writes is built.
    std::thread thread_;
};

}  // namespace arcon::engine
