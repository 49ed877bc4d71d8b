#pragma once

#include <string>
#include <string_view>

#include "platform/net/http_exchange.h"
#include "platform/net/request.h"

namespace arcon::publish {

// The steps that both publish components take the same way, with the debug-log lines they write.
class PublishRequests {
public:
    // The request with the target service's headers host, date, content-type and authorization, in that
    // order, signed over its body. Writes the signature to the debug log.
    static net::Request SignedVwsRequest(net::Request request, std::string_view url,
                                         std::string_view httpAction, std::string_view requestPath,
                                         std::string_view contentType, std::string_view date,
                                         std::string_view accessKey, std::string_view secretKey);
    // Writes the outcome of a VWS request to the debug log: the error, or success and the answer. True on
    // success.
    static bool LogVwsOutcome(const net::HttpExchange& exchange);
};

}  // namespace arcon::publish
