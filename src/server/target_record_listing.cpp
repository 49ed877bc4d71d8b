/*
 * Reads the listing with one blocking request per page, moving an offset forward as each answer's
 * next_offset says. An answer is checked in a fixed order: transport, status codes with their own
 * meaning, other errors, then the shape of the JSON. The first check that fails ends the call with
 * an error, and the records gathered from earlier pages are dropped.
 */
#include "server/target_record_listing.h"

#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "vws/vws_error.h"

namespace arcon::server {

namespace {

// A field that is missing or is not a string reads as empty, so an incomplete record does not fail
// the listing.
std::string Text(const json::Value& record, std::string_view key) {
    const json::Value* v = record.Find(key);
    return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

}  // namespace

Result<std::vector<TargetRecordListing::Record>> TargetRecordListing::Fetch(std::string_view baseAddress,
                                                                            const std::string& token,
                                                                            size_t maxRecords) {
    std::vector<Record> out;
    int64_t offset = 0;
    for (;;) {
        const net::HttpExchange answer = net::HttpClient::Shared().SendBlocking(
            ContentServerRequests::TargetList(baseAddress, token, offset, kPageSize));
        const std::string address =
            std::string(baseAddress) + std::string(ContentServerRequests::kTargetListPath);
        if (answer.networkError())
            return Fail(ErrorCode::Network, vws::TransportFailure(baseAddress, answer.error()));
        // A server without the request answers it as an unknown path or method.
        if (answer.statusCode() == 404 || answer.statusCode() == 405 || answer.statusCode() == 501)
            return Fail(ErrorCode::Unsupported, "the content server at " + std::string(baseAddress) +
                                                    " does not offer a listing of target records (" +
                                                    answer.error() + " for " + address + ")");
        if (answer.statusCode() == 401 || answer.statusCode() == 403)
            return Fail(ErrorCode::Refused, "the content server refused the listing (" + answer.error() +
                                                "): check ARCON_CONTENT_LOGIN and ARCON_CONTENT_PASSWORD");
        // Comes after the tests for single status codes, so that those keep their own error kinds.
        if (answer.HasError())
            return Fail(ErrorCode::Http, "the content server's listing failed: " + answer.error());
        Result<json::Value> page = json::Parse(answer.text());
        // A failed parse also leaves `targets` null, so one test covers both cases, and past it
        // `page` holds a value. `targets` points into `page` and is valid for this round of the
        // loop.
        const json::Value* targets = page ? page->Find("targets") : nullptr;
        if (targets == nullptr || !targets->IsArray())
            return Fail(ErrorCode::Invalid,
                        "the content server's answer to " + address + " is not a listing of target records");
        for (const json::Value& t : targets->AsArray()) {
            // Reaching the limit is a success: the caller gets the records so far and no sign that
            // more exist. With a limit of 700 and pages of 500, the call returns at the 201st
            // record of the second page.
            if (out.size() >= maxRecords) return out;
            const json::Value* id = t.Find("id");
            out.push_back({id != nullptr ? id->AsInt() : 0, Text(t, "name"), Text(t, "vuforia_target_id"),
                           Text(t, "created_at"), Text(t, "updated_at")});
        }
        const json::Value* next = page->Find("next_offset");
        if (next == nullptr || !next->IsInt()) return out;
        // A page that does not move the offset forward would repeat for ever.
        if (next->AsInt() <= offset || targets->AsArray().empty())
            return Fail(ErrorCode::Invalid, "the content server's listing does not advance past record " +
                                                std::to_string(offset));
        offset = next->AsInt();
    }
}

}  // namespace arcon::server
