/*
 * Writes log messages as single lines to a shared sink, or to stderr when none is set. A mutex
 * guards both the sink and the writing, so lines from several threads do not mix. Programmer
 * errors go through the log and return; a failed ARCON_VERIFY does not return.
 */
#include "platform/engine/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace arcon::engine {

namespace {

struct LogState {
    std::mutex mutex;
    DebugLog::Sink sink;
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

void DebugLog::Log(std::string_view message) {
    std::string line(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.sink) {
        // The sink runs with the mutex held, so it must not call Log() or SetSink() itself.
        state.sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

DebugLog::Sink DebugLog::SetSink(Sink sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    Sink previous = std::move(state.sink);
    state.sink = std::move(sink);
    return previous;
}

void LogProgrammerError(std::string_view message, const char* file, int line) {
    DebugLog::Log(std::string("Error: ") + std::string(message) + " (" + file + ":" + std::to_string(line) +
                  ")");
}

void VerifyFailed(const char* expr, const char* file, int line) {
    // Written straight to stderr, past the sink and its mutex, so it also works when the failure
    // happens inside a sink.
    std::fprintf(stderr, "VERIFY failed: %s at %s:%d\n", expr, file, line);
    std::abort();
}

}  // namespace arcon::engine
