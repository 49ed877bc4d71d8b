#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"
#include "platform/net/request.h"
#include "vws/create_target_body.h"
#include "vws/request_pacer.h"
#include "vws/request_signer.h"
#include "vws/vws_error.h"
#include "vws/vws_records.h"

namespace arcon::vws {

// A typed, blocking client of the target service. Each call signs its request, sends it, waits out 429
// answers and returns the answer read into its record, or a VwsError with the HTTP status and the
// service's result code. An answer of 2xx that cannot be read is an error too, never a parser's message.
class VwsClient {
public:
    // 429 answers are tried again this many times before the call fails.
    static constexpr int kMaxRetries = 5;
    // A Retry-After beyond this is not waited out in full: every wait has a bound.
    static constexpr std::chrono::milliseconds kMaxRetryWait{60'000};

    explicit VwsClient(VwsEndpoint endpoint = {}) : endpoint_(std::move(endpoint)) {}

    const VwsEndpoint& endpoint() const { return endpoint_; }
    void SetEndpoint(VwsEndpoint endpoint) { endpoint_ = std::move(endpoint); }
    void SetHttpClient(net::HttpClient* client) { client_ = client; }
    // Waits through 429 answers and the pacer's spans; tests move a fake clock instead.
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    // Keeps the requests within a rate while set (during a listing); none: no pacing.
    void SetPacer(RequestPacer* pacer) { pacer_ = pacer; }

    // Requests below the endpoint, not yet signed; POST and PUT carry "application/json".
    net::Request Get(std::string_view path) const;
    net::Request Delete(std::string_view path) const;
    net::Request Post(std::string_view path, std::string body) const;
    net::Request Put(std::string_view path, std::string body) const;

    // Signs and sends the request and waits for it; the answer text on a 2xx status. Each try carries
    // its own date, so a retry is not refused as stale.
    VwsResult<std::string> Send(net::Request request);

    VwsResult<TargetList> ListTargets();
    // The summary as the service sends it, with `target_id` set to the id asked for.
    VwsResult<VtTargetSummary> TargetSummary(std::string_view targetId);
    VwsResult<VtTargetResultCode> Target(std::string_view targetId);
    VwsResult<DuplicatesList> Duplicates(std::string_view targetId);
    VwsResult<VuforiaAccountSummary> DatabaseSummary();
    // The answer says TargetCreated with a target id, else it is an error.
    VwsResult<VtUploadResultCode> CreateTarget(const CreateTargetBody& body);
    VwsResult<void> UpdateTarget(std::string_view targetId, std::string body);
    VwsResult<void> DeleteTarget(std::string_view targetId);

    // The text of the last answer with a 2xx status, as received (for printing it unchanged).
    const std::string& lastAnswer() const { return lastAnswer_; }

private:
    template <typename T>
    VwsResult<T> Read(VwsResult<std::string> answer) const;
    // An error for the call on a target, naming the target when the service does not hold it.
    static VwsError ForTarget(VwsError error, std::string_view targetId);
    void Sleep(std::chrono::milliseconds span) const;
    net::HttpClient& http() const { return client_ != nullptr ? *client_ : net::HttpClient::Shared(); }

    VwsEndpoint endpoint_;
    net::HttpClient* client_ = nullptr;
    Sleeper sleeper_;
    RequestPacer* pacer_ = nullptr;
    std::string lastAnswer_;
};

// The wait before the next try after a 429 answer: its Retry-After seconds (capped), else `backoff`.
std::chrono::milliseconds RetryWait(const net::HttpExchange& exchange, std::chrono::milliseconds backoff,
                                    std::chrono::milliseconds cap = VwsClient::kMaxRetryWait);

}  // namespace arcon::vws
