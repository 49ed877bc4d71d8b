#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::server {

// Reads the token out of a sign-in answer by position, without reading the answer as JSON: the text after
// the marker `token":"` up to the next double quote that is not escaped. Escapes inside the token are
// kept as they stand.
class TokenCut {
public:
    static constexpr std::string_view kMarker = "token\":\"";

    // Where the marker begins, or -1 when the answer has none.
    static int IndexOfToken(std::string_view answer);
    // The token. Fails when the marker is missing, when no closing quote follows it, or when the token is
    // empty; the error never repeats the answer.
    static Result<std::string> Cut(std::string_view answer);
    // Cut(), after writing "IndexOfToken" and the marker position to the debug log.
    static Result<std::string> CutAndLog(std::string_view answer);
};

}  // namespace arcon::server
