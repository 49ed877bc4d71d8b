#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/task.h"
#include "platform/net/http_exchange.h"
#include "platform/net/request.h"

namespace arcon::net {
class HttpClient;
}

namespace arcon::publish {

// The steps that both publish components take the same way, with the debug-log lines they write.
class PublishRequests {
public:
    // The address without the slashes at its end, so that paths can be appended to it.
    static std::string TrimSlash(std::string address);
    // The request with the target service's headers host, date, content-type and authorization, in that
    // order, signed over its body. Writes the signature to the debug log.
    static net::Request SignedVwsRequest(net::Request request, std::string_view url,
                                         std::string_view httpAction, std::string_view requestPath,
                                         std::string_view contentType, std::string_view date,
                                         std::string_view accessKey, std::string_view secretKey);
    // Writes the outcome of a VWS request to the debug log: the error, or success and the answer. True on
    // success.
    static bool LogVwsOutcome(const net::HttpExchange& exchange);
    // Signs in to the content server and cuts the token out of the answer, with the sign-in's debug-log
    // lines; `token` stays empty when the publish must end.
    static engine::Task SignIn(net::HttpClient& client, std::string base, std::string login,
                               std::string password, std::optional<std::string>& token);
};

}  // namespace arcon::publish
