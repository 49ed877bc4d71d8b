#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace arcon::engine {

// The debug log: one line per message, written to a sink (stderr unless a sink is set). Tests set a sink to
// capture the lines. Messages are passed as they are; a line break inside a message is written as a space
// so that one message stays one line.
class DebugLog {
public:
    using Sink = std::function<void(std::string_view line)>;

    static void Log(std::string_view message);
    // Replaces the sink; an empty sink restores stderr. Returns the previous sink.
    static Sink SetSink(Sink sink);
};

// Reports a programmer mistake at a public entry point with its place in the code, as one debug-log line.
void LogProgrammerError(std::string_view message, const char* file, int line);

}  // namespace arcon::engine

// Checks a precondition at a public entry point: on failure, logs the place and returns from the function
// with the given value (nothing for void functions).
#define ARCON_FAIL_COND_V(cond, retval, msg)                                \
    do {                                                                    \
        if (cond) {                                                         \
            ::arcon::engine::LogProgrammerError((msg), __FILE__, __LINE__); \
            return retval;                                                  \
        }                                                                   \
    } while (false)
#define ARCON_FAIL_COND(cond, msg) ARCON_FAIL_COND_V(cond, , msg)

// An invariant that stays checked in every build.
#define ARCON_VERIFY(cond)                                                     \
    do {                                                                       \
        if (!(cond)) ::arcon::engine::VerifyFailed(#cond, __FILE__, __LINE__); \
    } while (false)

namespace arcon::engine {
[[noreturn]] void VerifyFailed(const char* expr, const char* file, int line);
}
