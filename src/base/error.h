#pragma once

#include <expected>
#include <string>
#include <utility>

namespace arcon {

// What went wrong, for std::expected results across the code base. Each library's own codes (curl,
// libspng, TurboJPEG, SQLite) are mapped onto these in one function per library.
enum class ErrorCode {
    Invalid,      // bad input: malformed text, a value out of range, a missing field
    NotFound,     // a file, record or key that does not exist
    Io,           // reading or writing a file failed
    Network,      // connection, name resolution, TLS, timeout
    Http,         // the peer answered with an error status
    Unsupported,  // a format or feature that is not handled
    TooLarge,     // a size limit was hit
    Refused,      // a permission or credential check said no
    Internal,     // a library failed in a way the caller cannot mend
};

struct Error {
    ErrorCode code = ErrorCode::Internal;
    std::string message;

    Error() = default;
    Error(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(ErrorCode code, std::string message) {
    return std::unexpected<Error>(Error(code, std::move(message)));
}

}  // namespace arcon
