/*
 * Turns calls on the target service into signed HTTP requests, and the answers into records or
 * errors. Get, Post, Put and Delete build unsigned requests; Send paces, signs and sends them and
 * waits out 429 answers; Read parses the text, and ForTarget names the target in an unknown-target
 * error. UpdateTarget and DeleteTarget skip Read, so a successful status is enough for them. Send
 * stores lastAnswer_ before Read runs, so the text is there even when it cannot be parsed.
 */
#include "vws/vws_client.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "platform/clock/clock.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::vws {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kJson = "application/json";

}  // namespace

// With the default cap, a Retry-After of 7 gives 7000 ms whatever the backoff is, and 120 gives
// 60000 ms. Without the header, a backoff of 4000 ms is used as it is.
milliseconds RetryWait(const net::HttpExchange& exchange, milliseconds backoff, milliseconds cap) {
    auto header = exchange.Header("Retry-After");
    if (!header) return std::min(backoff, cap);
    std::string_view text = *header;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long seconds = 0;
    // from_chars stops quietly at the first character that is not a digit, so the end is compared
    // too: "7x" is not taken as 7. A number too large for a long is an error here and leads to the
    // backoff, not to the cap.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The HTTP-date form, or anything else, falls back to the doubling wait.
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 0) return std::min(backoff, cap);
    // Compared in seconds, before the multiplication, so a huge value cannot overflow it.
    if (seconds > cap.count() / 1000) return cap;
    return milliseconds(seconds * 1000);
}

void VwsClient::Sleep(milliseconds span) const {
    if (sleeper_)
        sleeper_(span);
    else
        std::this_thread::sleep_for(span);
}

net::Request VwsClient::Get(std::string_view path) const {
    return net::Request::Get(endpoint_.url + std::string(path));
}

net::Request VwsClient::Delete(std::string_view path) const {
    // The answer is kept: a refusal's result code tells an unknown target from the rest.
    return net::Request::Delete(endpoint_.url + std::string(path), /*keepAnswer=*/true);
}

net::Request VwsClient::Post(std::string_view path, std::string body) const {
    net::Request r = net::Request::Post(endpoint_.url + std::string(path), std::move(body));
    r.SetHeader("content-type", std::string(kJson));
    return r;
}

net::Request VwsClient::Put(std::string_view path, std::string body) const {
    net::Request r = net::Request::Put(endpoint_.url + std::string(path), std::move(body));
    r.SetHeader("content-type", std::string(kJson));
    return r;
}

// The loop sends at most six times: the first try and kMaxRetries more. Without Retry-After the
// waits are 1, 2, 4, 8 and 16 seconds. Other error statuses and transport failures are returned at
// once.
VwsResult<std::string> VwsClient::Send(net::Request request) {
    milliseconds backoff{1000};
    for (int attempt = 0;; ++attempt) {
        // The pacer comes before signing on each try, retries included, so that its wait does not
        // age the date in the signature.
        if (pacer_ != nullptr) pacer_->BeforeRequest([this](milliseconds m) { Sleep(m); });
        RequestSigner::Sign(request, endpoint_, clock::Rfc1123Now());
        net::HttpExchange exchange = http().SendBlocking(request);
        // On the last try a 429 no longer enters here and becomes an ordinary error below.
        if (!exchange.networkError() && exchange.statusCode() == 429 && attempt < kMaxRetries) {
            Sleep(RetryWait(exchange, backoff));
            // Doubles even when Retry-After set the wait, so a later 429 without the header starts
            // from the larger span.
            backoff *= 2;
            continue;
        }
        if (exchange.HasError()) return std::unexpected(VwsErrorOf(exchange, endpoint_.url));
        // Set on success only: after a failed call this still holds the text of an earlier one.
        lastAnswer_ = exchange.text();
        return exchange.text();
    }
}

template <typename T>
VwsResult<T> VwsClient::Read(VwsResult<std::string> answer) const {
    // An error from Send passes through unchanged. The 200 below stands for any success status, as
    // Send returns only the text; being nonzero, it keeps IsTransport() false.
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto record = json::Read<T>(*answer);
    if (!record)
        return std::unexpected(VwsError(
            ErrorCode::Invalid,
            fmt::format("the answer of {} could not be read: check that ARCON_VWS_URL is a VWS address",
                        endpoint_.url),
            200, ResultCodeOf(*answer)));
    return std::move(*record);
}

// Only the message is replaced. Status and result code stay, so IsUnknownTarget() still holds for
// the caller.
VwsError VwsClient::ForTarget(VwsError error, std::string_view targetId) {
    if (error.IsUnknownTarget())
        error.message = fmt::format(
            "VWS has no target {} (404 UnknownTarget): check the id with "
            "'arcon vws list'",
            targetId);
    return error;
}

VwsResult<TargetList> VwsClient::ListTargets() { return Read<TargetList>(Send(Get("/targets"))); }

VwsResult<VtTargetSummary> VwsClient::TargetSummary(std::string_view targetId) {
    auto summary = Read<VtTargetSummary>(Send(Get("/summary/" + std::string(targetId))));
    if (!summary) return std::unexpected(ForTarget(std::move(summary.error()), targetId));
    summary->target_id = std::string(targetId);
    return summary;
}

VwsResult<VtTargetResultCode> VwsClient::Target(std::string_view targetId) {
    auto record = Read<VtTargetResultCode>(Send(Get("/targets/" + std::string(targetId))));
    if (!record) return std::unexpected(ForTarget(std::move(record.error()), targetId));
    return record;
}

VwsResult<DuplicatesList> VwsClient::Duplicates(std::string_view targetId) {
    auto list = Read<DuplicatesList>(Send(Get("/duplicates/" + std::string(targetId))));
    if (!list) return std::unexpected(ForTarget(std::move(list.error()), targetId));
    return list;
}

VwsResult<VuforiaAccountSummary> VwsClient::DatabaseSummary() {
    return Read<VuforiaAccountSummary>(Send(Get("/summary")));
}

VwsResult<VtUploadResultCode> VwsClient::CreateTarget(const CreateTargetBody& body) {
    // ASCII escapes throughout, so the content MD5 over the text and the bytes sent agree.
    auto created = Read<VtUploadResultCode>(Send(Post("/targets", json::WriteAscii(body))));
    if (!created) return created;
    // A success status alone is not enough: without an id the caller could not address the new
    // target afterwards.
    if (created->result_code != "TargetCreated" || created->target_id.empty())
        return std::unexpected(VwsError(
            ErrorCode::Invalid,
            fmt::format("VWS did not confirm the new target (result code '{}')", created->result_code), 200,
            created->result_code));
    return created;
}

// The body is sent as given, so the caller must pass finished JSON text. The answer is not parsed;
// its text remains in lastAnswer().
VwsResult<void> VwsClient::UpdateTarget(std::string_view targetId, std::string body) {
    auto answer = Send(Put("/targets/" + std::string(targetId), std::move(body)));
    if (!answer) return std::unexpected(ForTarget(std::move(answer.error()), targetId));
    return {};
}

VwsResult<void> VwsClient::DeleteTarget(std::string_view targetId) {
    auto answer = Send(Delete("/targets/" + std::string(targetId)));
    if (!answer) return std::unexpected(ForTarget(std::move(answer.error()), targetId));
    return {};
}

}  // namespace arcon::vws
