#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::net {
class HttpExchange;
}

namespace arcon::vws {

// A failed VWS call: the error code and a one-line message that names the cause and what to check, with
// the HTTP status (0 when no answer came) and the service's result code (empty when the answer had none).
struct VwsError : Error {
    long httpStatus = 0;
    std::string resultCode;
    // The HTTP client's own text: the status line ("HTTP/1.1 404 Not Found") or the transport's message.
    std::string exchangeError;

    VwsError() = default;
    VwsError(ErrorCode code, std::string message, long status = 0, std::string result = {})
        : Error(code, std::move(message)), httpStatus(status), resultCode(std::move(result)) {}

    // The service does not hold the target: the one answer after which a target's entry is dropped.
    bool IsUnknownTarget() const { return httpStatus == 404 && resultCode == "UnknownTarget"; }
    bool IsNameTaken() const { return httpStatus == 403 && resultCode == "TargetNameExist"; }
    // No answer at all: connection, name resolution, TLS, timeout.
    bool IsTransport() const { return httpStatus == 0; }
};

template <typename T>
using VwsResult = std::expected<T, VwsError>;

// The error of a failed exchange with the service at `baseUrl`: the message names the cause (refused
// keys, skewed clock, unknown target, refused picture, rate limit...) and what to check.
VwsError VwsErrorOf(const net::HttpExchange& exchange, std::string_view baseUrl);

// "cannot connect to URL: CAUSE", with curl's text reduced to its cause ("connection refused", "host
// name not found", "timed out"...).
std::string TransportFailure(std::string_view url, std::string_view transportText);

// The result_code of a JSON answer, or empty.
std::string ResultCodeOf(std::string_view answer);

}  // namespace arcon::vws
