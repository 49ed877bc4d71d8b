#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/engine/task.h"
#include "platform/net/http_exchange.h"
#include "platform/net/request.h"
#include "vws/request_signer.h"

namespace arcon::net {
class HttpClient;
}

namespace arcon::publish {

// The steps that both publish components take the same way, with the debug-log lines they write.
class PublishRequests {
public:
    // The address without the slashes at its end, so that paths can be appended to it.
    static std::string TrimSlash(std::string address);
    // The request signed from what it carries (verb, path, content-type header, body), with the target
    // service's headers host, date, content-type and authorization in that order, or only date and
    // "Authorization". Writes the signature to the debug log.
    static net::Request SignedVwsRequest(net::Request request, const vws::VwsEndpoint& endpoint,
                                         std::string_view date,
                                         vws::VwsHeaderSet headers = vws::VwsHeaderSet::Standard);
    // Signs the VWS request (with `date` the first time) and sends it; a 429 answer is waited out as the
    // VWS tool does (Retry-After capped at 60 s, else 1 s doubling, in wall-clock time) and the request is
    // signed anew with the current date and sent again, at most 5 times. The last exchange.
    static engine::TaskOf<std::shared_ptr<net::HttpExchange>> SendVws(net::HttpClient& client,
                                                                      net::Request request,
                                                                      const vws::VwsEndpoint& endpoint,
                                                                      std::string date);
    // Writes the outcome of a VWS request to the debug log: the error, or success and the answer. True on
    // success.
    static bool LogVwsOutcome(const net::HttpExchange& exchange);
    // Signs in to the content server and cuts the token out of the answer, with the sign-in's debug-log
    // lines; an error when the publish must end.
    static engine::TaskOf<Result<std::string>> SignIn(net::HttpClient& client, std::string base,
                                                      std::string login, std::string password);
};

}  // namespace arcon::publish
