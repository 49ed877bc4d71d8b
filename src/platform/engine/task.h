#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace arcon::engine {

// What a suspended task waits for. The engine checks the innermost task of each chain once per frame.
struct WaitState {
    enum class Kind { None, NextFrame, EndOfFrame, GameTime, Realtime, Predicate };
    Kind kind = Kind::None;
    uint64_t frame = 0;            // frame at which the wait began
    bool beganInEndPhase = false;  // began during the end-of-frame pass of that frame
    double deadline = 0;           // for the two time waits
    std::function<bool()> predicate;
};

// Wait for the next frame.
struct NextFrame {};
// Wait for the end of the current frame (after every per-frame step and task resumption).
struct EndOfFrame {};
// Wait for seconds of game time (scaled by the time scale; a time scale of 0 holds the wait).
struct WaitSeconds {
    double seconds;
};
// Wait for seconds of wall-clock time, whatever the time scale.
struct WaitRealtime {
    double seconds;
};
// Wait until the predicate holds; it is checked once per frame, from the next frame on.
struct WaitUntil {
    std::function<bool()> predicate;
};

// Anything with IsDone() can be awaited: the task resumes once it reports done (an HTTP exchange, say).
template <typename T>
concept DoneReporting = requires(const T& t) {
    { t.IsDone() } -> std::convertible_to<bool>;
};

// A resumable task: a coroutine that a component owns. It starts when handed to Component::StartTask (or
// when awaited by another task), runs synchronously to its first wait, and is resumed by the engine.
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        WaitState wait;
        Handle parent;  // the task awaiting this one
        Handle child;   // the task this one awaits
        std::exception_ptr error;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept {
                Handle parent = h.promise().parent;
                if (parent) {
                    parent.promise().child = {};
                    return parent;
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct WaitAwaiter {
            promise_type& promise;
            WaitState state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(Handle) { promise.wait = std::move(state); }
            void await_resume() noexcept { promise.wait = {}; }
        };
        struct TaskAwaiter;

        WaitAwaiter await_transform(NextFrame);
        WaitAwaiter await_transform(EndOfFrame);
        WaitAwaiter await_transform(WaitSeconds w);
        WaitAwaiter await_transform(WaitRealtime w);
        WaitAwaiter await_transform(WaitUntil w);
        TaskAwaiter await_transform(Task&& task);
        template <DoneReporting T>
        WaitAwaiter await_transform(T& awaitable) {
            return await_transform(WaitUntil{[p = &awaitable] { return static_cast<bool>(p->IsDone()); }});
        }
    };

    Task() = default;
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Destroy(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }
    // The innermost task of the chain: the one whose wait decides when the chain goes on.
    Handle Leaf() const {
        Handle h = handle_;
        while (h && h.promise().child) h = h.promise().child;
        return h;
    }

private:
    friend struct promise_type::TaskAwaiter;
    explicit Task(Handle h) : handle_(h) {}
    void Destroy() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

// Awaiting a task starts it at once (symmetric transfer); the awaiting task goes on when it has finished,
// and an error that ended it is raised again in the awaiting task.
struct Task::promise_type::TaskAwaiter {
    Task task;
    bool await_ready() const noexcept { return !task.handle_ || task.handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle h) {
        h.promise().child = task.handle_;
        task.handle_.promise().parent = h;
        return task.handle_;
    }
    void await_resume() {
        if (task.handle_ && task.handle_.promise().error)
            std::rethrow_exception(task.handle_.promise().error);
    }
};

inline Task::promise_type::TaskAwaiter Task::promise_type::await_transform(Task&& task) {
    return TaskAwaiter{std::move(task)};
}

}  // namespace arcon::engine
