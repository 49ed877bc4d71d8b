/*
 * Finds the marker by plain search and scans on to the first unescaped quote. The logging variant
 * writes the marker's position, not the answer, and then lets Cut() search anew.
 */
#include "server/token_cut.h"

#include <limits>

#include "platform/engine/debug_log.h"

namespace arcon::server {

int TokenCut::IndexOfToken(std::string_view answer) {
    const size_t p = answer.find(kMarker);
    // A position too large for int is reported like a missing marker; Cut() does not depend on
    // this result.
    if (p == std::string_view::npos || p > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
    return static_cast<int>(p);
}

Result<std::string> TokenCut::Cut(std::string_view answer) {
    const size_t p = answer.find(kMarker);
    if (p == std::string_view::npos) return Fail(ErrorCode::Invalid, "the sign-in answer holds no token");
    const size_t start = p + kMarker.size();
    // For {"token":"ab\"c"} the scan starts at 10, skips the quote at 13 and stops at 15, giving
    // the five characters ab\"c.
    for (size_t i = start; i < answer.size(); ++i) {
        if (answer[i] == '\\') {
            ++i;  // the escaped character, whatever it is, belongs to the token
            continue;
        }
        if (answer[i] == '"') {
            if (i == start) return Fail(ErrorCode::Invalid, "the sign-in answer holds an empty token");
            return std::string(answer.substr(start, i - start));
        }
    }
    return Fail(ErrorCode::Invalid, "the token in the sign-in answer has no closing quote");
}

Result<std::string> TokenCut::CutAndLog(std::string_view answer) {
    engine::DebugLog::Log("IndexOfToken" + std::to_string(IndexOfToken(answer)));
    return Cut(answer);
}

}  // namespace arcon::server
