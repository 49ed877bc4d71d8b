/*
 * Sends one picture to the recognition service as a signed multipart POST and turns the JSON
 * answer into matches. Query makes the body with a fresh boundary, signs that exact body together
 * with the date it also sends, and reads the answer field by field. A failed exchange goes to
 * VwqErrorOf, which leaves transport failures to VwsErrorOf and words the service's own refusals
 * itself. Nothing is tried again here: a 429 comes back as an error at once.
 */
#include "vws/vwq_client.h"

#include <fmt/core.h>

#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/json/value.h"
#include "vws/request_signer.h"

namespace arcon::vws {

namespace {

constexpr std::string_view kQueryPath = "/v1/query";
constexpr std::string_view kUnknownParameters = "Unknown parameters in the request.";

// Top leaves the switch by its break, so the last return serves it and also a value outside the
// enum.
std::string_view ModeName(TargetDataMode mode) {
    switch (mode) {
        case TargetDataMode::None:
            return "none";
        case TargetDataMode::All:
            return "all";
        case TargetDataMode::Top:
            break;
    }
    return "top";
}

// Only the first four bytes are looked at. Whatever is not a PNG, an empty picture included, is
// declared as JPEG, and it is left to the service to refuse it.
std::string ImageType(std::string_view bytes) {
    return bytes.starts_with("\x89PNG") ? "image/png" : "image/jpeg";
}

// Appends one part: the delimiter line, the part's headers, an empty line, then the value as it
// is. The closing CRLF puts the next delimiter at the start of a line, without which it would be
// read as part of the value.
void AddPart(std::string& body, std::string_view boundary, std::string_view name, std::string_view value,
             std::string_view fileName = {}, std::string_view type = {}) {
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"", boundary, name);
    if (!fileName.empty()) body += fmt::format("; filename=\"{}\"", fileName);
    body += "\r\n";
    if (!type.empty()) body += fmt::format("Content-Type: {}\r\n", type);
    body += "\r\n";
    body += value;
    body += "\r\n";
}

// The first match wins, so the tests on a result code come before the wide ones on the status: a
// 401 with RequestTimeTooSkewed is told as a clock problem, and a bare 401 as refused keys.
std::string QueryMessage(long status, const std::string& code, const std::string& text,
                         const std::string& statusLine) {
    const std::string what = code.empty() ? statusLine : fmt::format("{} {}", status, code);
    if (code == "AuthenticationFailure" || (code.empty() && status == 401))
        return fmt::format(
            "the query service refused the client keys ({}): check ARCON_VWS_CLIENT_ACCESS_KEY and "
            "ARCON_VWS_CLIENT_SECRET_KEY",
            what);
    if (code == "RequestTimeTooSkewed")
        return fmt::format(
            "the query service refused the request date ({}): this computer's clock is off by more than "
            "65 minutes; check the clock and its time zone",
            what);
    if (code == "BadImage")
        return fmt::format("the query service refused the picture ({}): it must be a JPEG or PNG file", what);
    if (code == "ImageTooLarge" || status == 413)
        return fmt::format(
            "the query service refused the picture as too large ({}): at most 2.1 megapixels, 512 KiB as "
            "JPEG or 2 MiB as PNG",
            what);
    // This looks in the raw answer text, so it also works when the answer is not JSON and has no
    // result code.
    if (status == 400 && text.find(kUnknownParameters) != std::string::npos)
        return fmt::format("the query service refused the request: {}", kUnknownParameters);
    if (status == 429 || code == "RequestQuotaReached")
        return fmt::format("the query service refuses for too many requests ({}): try again later", what);
    if (status >= 500) return fmt::format("the query service failed ({}): try again later", what);
    return fmt::format("the query service refused the request ({})", what);
}

}  // namespace

std::string VwqQueryBody(const VwqQuery& query, std::string_view boundary) {
    std::string body;
    AddPart(body, boundary, "image", query.image, "query", ImageType(query.image));
    if (query.maxResults != 1) AddPart(body, boundary, "max_num_results", std::to_string(query.maxResults));
    if (query.targetData != TargetDataMode::Top)
        AddPart(body, boundary, "include_target_data", ModeName(query.targetData));
    // The two dashes after the boundary mark the end of the whole body; without them a receiver
    // takes it as cut short.
    body += fmt::format("--{}--\r\n", boundary);
    return body;
}

// The MD5 covers the whole body, boundary lines included, so a body built again with another
// boundary needs a new signature.
std::string VwqStringToSign(std::string_view body, std::string_view date) {
    return RequestSigner::StringToSign("POST", RequestSigner::ContentMd5(body), "multipart/form-data", date,
                                       kQueryPath);
}

VwsError VwqErrorOf(const net::HttpExchange& exchange, std::string_view baseUrl) {
    if (exchange.networkError()) {
        VwsError error = VwsErrorOf(exchange, baseUrl);
        return error;
    }
    const long status = exchange.statusCode();
    std::string code = ResultCodeOf(exchange.text());
    // The kind is for the caller's decisions and the message for the user. Refused is tested
    // first, then 413; the other statuses are Http.
    ErrorCode kind = status == 401 || code == "AuthenticationFailure" ? ErrorCode::Refused
                     : status == 413                                  ? ErrorCode::TooLarge
                                                                      : ErrorCode::Http;
    // The message first: the code is moved into the error after.
    std::string message = QueryMessage(status, code, exchange.text(), exchange.error());
    VwsError error(kind, std::move(message), status, std::move(code));
    error.exchangeError = exchange.error();
    return error;
}

VwsResult<VwqAnswer> VwqClient::Query(const VwqQuery& query) {
    if (query.maxResults < 1 || query.maxResults > 50)
        return std::unexpected(VwsError(ErrorCode::Invalid, "the number of results must be 1 to 50"));
    // A boundary that the picture's bytes cannot contain by chance.
    const std::string boundary = "arcon-" + crypto::ToHex(crypto::RandomBytes(16));
    const std::string body = VwqQueryBody(query, boundary);
    // Read once and used for both the header and the signature. A second reading could fall in the
    // next second, and the two dates would then differ.
    const std::string date = clock::Rfc1123Now();
    net::Request request = net::Request::Post(endpoint_.url + std::string(kQueryPath), body);
    request.SetHeader("Host", RequestSigner::HostOf(endpoint_.url));
    request.SetHeader("Date", date);
    request.SetHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.SetHeader("Authorization",
                      RequestSigner::Authorization(
                          endpoint_.clientAccessKey,
                          RequestSigner::Signature(endpoint_.clientSecretKey, VwqStringToSign(body, date))));
    net::HttpClient& http = client_ != nullptr ? *client_ : net::HttpClient::Shared();
    net::HttpExchange exchange = http.SendBlocking(request);
    if (exchange.HasError()) return std::unexpected(VwqErrorOf(exchange, endpoint_.url));

    // For an answer that came but makes no sense. It carries the real HTTP status, so
    // IsTransport() does not take it for a failed connection.
    auto bad = [&](std::string_view why) {
        return std::unexpected(VwsError(
            ErrorCode::Invalid, fmt::format("the answer of {} cannot be read: {}", endpoint_.url, why),
            exchange.statusCode()));
    };
    auto parsed = json::Parse(exchange.text());
    if (!parsed || !parsed->IsObject()) return bad("not a JSON object");
    const json::Value* code = parsed->Find("result_code");
    if (!code || !code->IsString() || code->AsString() != "Success") return bad("no Success result code");
    // An empty array passes: a picture that matches nothing gives an answer with no results, not
    // an error.
    const json::Value* results = parsed->Find("results");
    if (!results || !results->IsArray()) return bad("no results");
    VwqAnswer answer;
    answer.text = exchange.text();
    if (const json::Value* id = parsed->Find("query_id"); id && id->IsString())
        answer.queryId = id->AsString();
    for (const auto& r : results->AsArray()) {
        // A result that is not an object gives a null id and so ends in the same error. One bad
        // result fails the whole answer; no partial list is returned.
        const json::Value* id = r.IsObject() ? r.Find("target_id") : nullptr;
        if (!id || !id->IsString()) return bad("a result without a target id");
        VwqMatch match{id->AsString(), std::nullopt};
        // Without a target_data object, match.data stays unset. With one that lacks fields, it is
        // set and those fields keep their defaults.
        if (const json::Value* data = r.Find("target_data"); data && data->IsObject()) {
            VwqMatch::Data d;
            if (const json::Value* name = data->Find("name"); name && name->IsString())
                d.name = name->AsString();
            if (const json::Value* t = data->Find("target_timestamp"); t && t->IsNumber())
                d.timestamp = t->AsInt();
            // A JSON null is not a string, so it leaves the metadata unset, while an empty string
            // is kept as present.
            if (const json::Value* m = data->Find("application_metadata"); m && m->IsString())
                d.metadataBase64 = m->AsString();
            match.data = std::move(d);
        }
        answer.results.push_back(std::move(match));
    }
    return answer;
}

}  // namespace arcon::vws
