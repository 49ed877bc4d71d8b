#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace arcon::net {

// Bounds of every transfer.
struct Bounds {
    long connectTimeoutSeconds = 15;
    long lowSpeedLimitBytesPerSecond = 1;  // a transfer slower than this...
    long lowSpeedTimeSeconds = 60;         // ...for this long is aborted
    int64_t maxAnswerBytes = int64_t{64} << 20;
    std::chrono::milliseconds totalTimeout{0};  // 0: none
};

// The outcome of one request. Awaitable from an engine task (`co_await *exchange`): the task goes on once
// the exchange is done.
class HttpExchange {
public:
    bool IsDone() const { return done_; }
    // Connection, name resolution, TLS, timeout, answer too large: no usable answer.
    bool networkError() const { return networkError_; }
    // A network error or an HTTP status of 400 or more.
    bool HasError() const { return networkError_ || statusCode_ >= 400; }
    // curl's message for a network error; "HTTP/1.1 404 Not Found" for a status of 400 or more; empty
    // otherwise.
    const std::string& error() const { return error_; }
    // The error as an arcon::Error (code Network, TooLarge, Http...); meaningful when HasError().
    Error ToError() const { return Error(errorCode_, error_); }
    long statusCode() const { return statusCode_; }
    // The answer body.
    const std::string& text() const { return body_; }
    std::span<const uint8_t> bytes() const {
        return {reinterpret_cast<const uint8_t*>(body_.data()), body_.size()};
    }
    // Answer headers in the order received (of the final answer).
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    // The first answer header with the name, compared without regard to case.
    std::optional<std::string> Header(std::string_view name) const;

private:
    friend class HttpClient;
    friend struct Transfer;
    bool done_ = false;
    bool networkError_ = false;
    ErrorCode errorCode_ = ErrorCode::Internal;
    std::string error_;
    long statusCode_ = 0;
    std::string body_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace arcon::net
