#include "publish/publish_requests.h"

#include <utility>

#include "platform/engine/debug_log.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/token_cut.h"
#include "vws/request_signer.h"

namespace arcon::publish {

using engine::DebugLog;
using vws::RequestSigner;

std::string PublishRequests::TrimSlash(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

net::Request PublishRequests::SignedVwsRequest(net::Request request, const vws::VwsEndpoint& endpoint,
                                               std::string_view date, vws::VwsHeaderSet headers) {
    // The signature stays out of the debug log: with the date and path it would let a reader of the log
    // replay the request.
    RequestSigner::Sign(request, endpoint, date, headers);
    return request;
}

bool PublishRequests::LogVwsOutcome(const net::HttpExchange& exchange) {
    if (exchange.HasError()) {
        DebugLog::Log("request error: " + exchange.error());
        return false;
    }
    DebugLog::Log("request success");
    DebugLog::Log("returned data" + exchange.text());
    return true;
}

engine::TaskOf<Result<std::string>> PublishRequests::SignIn(net::HttpClient& client, std::string base,
                                                            std::string login, std::string password) {
    DebugLog::Log("Trying To Connect To Server");
    auto signIn = client.Send(server::ContentServerRequests::SignIn(base, login, password));
    co_await *signIn;
    DebugLog::Log("error? " + signIn->error());
    DebugLog::Log("response code: " + std::to_string(signIn->statusCode()));
    if (signIn->HasError()) co_return Fail(ErrorCode::Http, "sign-in failed: " + signIn->error());
    DebugLog::Log("Server Answered");
    DebugLog::Log(std::to_string(signIn->text().size()));
    if (signIn->text().empty()) co_return Fail(ErrorCode::Invalid, "sign-in answer is empty");
    DebugLog::Log("Got Token");
    co_return server::TokenCut::CutAndLog(signIn->text());
}

}  // namespace arcon::publish
