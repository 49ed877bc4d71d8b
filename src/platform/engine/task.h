#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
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

template <typename T>
class TaskOf;

// What every task's promise holds, whatever the task returns: its wait, its place in the chain of tasks
// awaiting each other, and the error that ended it.
struct TaskPromiseBase {
    WaitState wait;
    std::coroutine_handle<> self;    // this task's own coroutine
    std::coroutine_handle<> parent;  // the task awaiting this one
    TaskPromiseBase* parentPromise = nullptr;
    std::coroutine_handle<> child;  // the task this one awaits
    TaskPromiseBase* childPromise = nullptr;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            TaskPromiseBase& self = h.promise();
            if (self.parent) {
                self.parentPromise->child = {};
                self.parentPromise->childPromise = nullptr;
                return self.parent;
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }

    struct WaitAwaiter {
        TaskPromiseBase& promise;
        WaitState state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) { promise.wait = std::move(state); }
        void await_resume() noexcept { promise.wait = {}; }
    };
    template <typename U>
    struct TaskAwaiter;

    WaitAwaiter await_transform(NextFrame);
    WaitAwaiter await_transform(EndOfFrame);
    WaitAwaiter await_transform(WaitSeconds w);
    WaitAwaiter await_transform(WaitRealtime w);
    WaitAwaiter await_transform(WaitUntil w);
    template <typename U>
    TaskAwaiter<U> await_transform(TaskOf<U>&& task);
    template <DoneReporting T>
    WaitAwaiter await_transform(T& awaitable) {
        return await_transform(WaitUntil{[p = &awaitable] { return static_cast<bool>(p->IsDone()); }});
    }
};

namespace detail {

// How a task hands back what it returns: a value kept in the promise, or nothing.
template <typename T>
struct TaskPromiseResult : TaskPromiseBase {
    std::optional<T> value;
    template <typename V = T>
    requires std::convertible_to<V, T>
    void return_value(V&& v) { value.emplace(std::forward<V>(v)); }
};

template <>
struct TaskPromiseResult<void> : TaskPromiseBase {
    void return_void() {}
};

}  // namespace detail

// A resumable task: a coroutine that a component owns. It starts when handed to Component::StartTask (or
// when awaited by another task), runs synchronously to its first wait, and is resumed by the engine.
// A TaskOf<T> hands a T to the task awaiting it (`T v = co_await Stage();`), so the stages of a longer
// task return their results instead of writing them through out-parameters. Task is TaskOf<void>, the kind
// a component starts.
template <typename T>
class [[nodiscard]] TaskOf {
public:
    struct promise_type : detail::TaskPromiseResult<T> {
        TaskOf get_return_object() {
            Handle h = Handle::from_promise(*this);
            this->self = h;
            return TaskOf(h);
        }
    };
    using Handle = std::coroutine_handle<promise_type>;
    using value_type = T;

    TaskOf() = default;
    TaskOf(TaskOf&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    TaskOf& operator=(TaskOf&& o) noexcept {
        if (this != &o) {
            Destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    TaskOf(const TaskOf&) = delete;
    TaskOf& operator=(const TaskOf&) = delete;
    ~TaskOf() { Destroy(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }
    // The promise of the innermost task of the chain: the one whose wait decides when the chain goes on,
    // and whose coroutine (`self`) the engine resumes. Null for an empty task.
    TaskPromiseBase* Leaf() const {
        if (!handle_) return nullptr;
        TaskPromiseBase* p = &handle_.promise();
        while (p->childPromise != nullptr) p = p->childPromise;
        return p;
    }

private:
    template <typename U>
    friend struct TaskPromiseBase::TaskAwaiter;
    explicit TaskOf(Handle h) : handle_(h) {}
    void Destroy() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

using Task = TaskOf<void>;

// Awaiting a task starts it at once (symmetric transfer); the awaiting task goes on when it has finished,
// with the value it returned, and an error that ended it is raised again in the awaiting task.
template <typename U>
struct TaskPromiseBase::TaskAwaiter {
    TaskOf<U> task;
    TaskPromiseBase* awaiting = nullptr;
    bool await_ready() const noexcept { return !task.handle_ || task.handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> h) {
        auto& child = task.handle_.promise();
        awaiting->child = task.handle_;
        awaiting->childPromise = &child;
        child.parent = h;
        child.parentPromise = awaiting;
        return task.handle_;
    }
    U await_resume() {
        if (task.handle_ && task.handle_.promise().error)
            std::rethrow_exception(task.handle_.promise().error);
        if constexpr (!std::is_void_v<U>) {
            // An empty task, or one that ended without co_return, has nothing to hand back.
            if (!task.handle_ || !task.handle_.promise().value)
                throw std::logic_error("task returned no value");
            return std::move(*task.handle_.promise().value);
        }
    }
};

template <typename U>
TaskPromiseBase::TaskAwaiter<U> TaskPromiseBase::await_transform(TaskOf<U>&& task) {
    return TaskAwaiter<U>{std::move(task), this};
}

}  // namespace arcon::engine
