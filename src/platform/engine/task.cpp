/*
 * Turns each wait tag that a task can co_await into a WaitState made by the current engine, so an
 * engine must be current when a task reaches a wait. The state travels in the awaiter and reaches
 * the promise's wait field only when the task suspends.
 */
#include "platform/engine/task.h"

#include "platform/engine/engine.h"

namespace arcon::engine {

using Kind = WaitState::Kind;

TaskPromiseBase::WaitAwaiter TaskPromiseBase::await_transform(NextFrame) {
    return {*this, Engine::Current().MakeWait(Kind::NextFrame)};
}

TaskPromiseBase::WaitAwaiter TaskPromiseBase::await_transform(EndOfFrame) {
    return {*this, Engine::Current().MakeWait(Kind::EndOfFrame)};
}

TaskPromiseBase::WaitAwaiter TaskPromiseBase::await_transform(WaitSeconds w) {
    return {*this, Engine::Current().MakeWait(Kind::GameTime, w.seconds)};
}

TaskPromiseBase::WaitAwaiter TaskPromiseBase::await_transform(WaitRealtime w) {
    return {*this, Engine::Current().MakeWait(Kind::Realtime, w.seconds)};
}

TaskPromiseBase::WaitAwaiter TaskPromiseBase::await_transform(WaitUntil w) {
    // The predicate is stored, not called, so a condition that already holds still suspends the
    // task.
    WaitState state = Engine::Current().MakeWait(Kind::Predicate);
    state.predicate = std::move(w.predicate);
    return {*this, std::move(state)};
}

}  // namespace arcon::engine
