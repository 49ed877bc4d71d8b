/*
 * Carries the request steps the publish components share. A VWS request goes through SendVws,
 * which signs a copy for each attempt, sends it and repeats only on a 429; the caller then hands
 * the final exchange to LogVwsOutcome. SignIn is a separate path to the content server that ends
 * in a token or an error. The class holds no state: client, keys and date come in with each call.
 */
#include "publish/publish_requests.h"

#include <chrono>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/engine/debug_log.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/token_cut.h"
#include "vws/request_signer.h"
#include "vws/vws_client.h"

namespace arcon::publish {

using engine::DebugLog;
using vws::RequestSigner;

// Strips repeated slashes too: "a/b//" becomes "a/b", and an address of slashes alone becomes
// empty.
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

// The client and endpoint are references used again after each wait, so both must outlive the
// task.
engine::TaskOf<std::shared_ptr<net::HttpExchange>> PublishRequests::SendVws(net::HttpClient& client,
                                                                            net::Request request,
                                                                            const vws::VwsEndpoint& endpoint,
                                                                            std::string date) {
    std::chrono::milliseconds backoff{1000};
    // Attempt 0 is the first send, so kMaxRetries counts only the repeats: with 5, up to six
    // requests go out.
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) date = clock::Rfc1123Now();
        // The request is passed by value, so the original stays unsigned and each attempt signs a
        // fresh copy.
        auto exchange = client.Send(SignedVwsRequest(request, endpoint, date));
        co_await *exchange;
        // A network error ends the loop at once; on the last attempt the 429 exchange itself is
        // returned, so callers must still check it for errors.
        if (exchange->networkError() || exchange->statusCode() != 429 ||
            attempt >= vws::VwsClient::kMaxRetries)
            co_return exchange;
        const std::chrono::milliseconds wait = vws::RetryWait(*exchange, backoff);
        // Doubles after every 429, even one whose Retry-After set the wait, so the fallback runs 1
        // s, 2 s, 4 s by attempt.
        backoff *= 2;
        DebugLog::Log("rate limited: trying again in " + std::to_string(wait.count()) + " ms");
        co_await engine::WaitRealtime{static_cast<double>(wait.count()) / 1000.0};
    }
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
    // A successful status with no body is still a failure, since there is nothing to cut a token
    // from.
    if (signIn->text().empty()) co_return Fail(ErrorCode::Invalid, "sign-in answer is empty");
    DebugLog::Log("Got Token");
    co_return server::TokenCut::CutAndLog(signIn->text());
}

}  // namespace arcon::publish
