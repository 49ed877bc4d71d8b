/*
 * Turns a failed HTTP exchange into a VwsError whose message fits on one line. VwsErrorOf splits
 * on whether an answer came: if not, TransportFailure reduces the transport's text to a cause and
 * the status stays 0; if so, ResultCodeOf takes the code from the body and AnswerMessage picks the
 * wording. ResultCodeOf gives an empty string for an unreadable body, and the wording then falls
 * back on the status line.
 */
#include "vws/vws_error.h"

#include <cctype>

#include <fmt/core.h>

#include "platform/json/value.h"
#include "platform/net/http_exchange.h"

namespace arcon::vws {

namespace {

// Searches without regard to case. The casts are needed because tolower is undefined for negative
// char values. An empty part is found in any text.
bool Contains(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t j = 0; j < part.size() && same; ++j)
            same = std::tolower(static_cast<unsigned char>(text[i + j])) ==
                   std::tolower(static_cast<unsigned char>(part[j]));
        if (same) return true;
    }
    return false;
}

// The one-line message for an error answer of the service.
std::string AnswerMessage(long status, const std::string& code, const std::string& statusLine) {
    // The detail shown in brackets: "404 UnknownTarget" with a result code, otherwise the HTTP
    // client's status line.
    const std::string what = code.empty() ? statusLine : fmt::format("{} {}", status, code);
    // Result codes are tested before the general statuses, so a bare 401 means refused keys, but a
    // 401 with another code gets that code's message.
    if (code == "AuthenticationFailure" || (code.empty() && status == 401))
        return fmt::format("VWS refused the keys ({}): check ARCON_VWS_ACCESS_KEY and ARCON_VWS_SECRET_KEY",
                           what);
    if (code == "RequestTimeTooSkewed")
        return fmt::format(
            "VWS refused the request date ({}): this computer's clock is off by more than "
            "5 minutes; check the clock and its time zone",
            what);
    if (code == "UnknownTarget") return fmt::format("VWS has no such target ({}): check the target id", what);
    if (code == "TargetNameExist")
        return fmt::format("VWS has a target of this name already ({}): pick another name", what);
    if (code == "ImageTooLarge")
        return fmt::format("VWS refused the picture ({}): the picture file must be at most 2.25 MB", what);
    if (code == "BadImage")
        return fmt::format(
            "VWS refused the picture ({}): it must be a JPEG or PNG file, RGB or greyscale, "
            "at most 2.25 MB",
            what);
    if (code == "MetadataTooLarge")
        return fmt::format("VWS refused the metadata ({}): it must be at most 1 MB", what);
    if (code == "TargetStatusProcessing")
        return fmt::format("the target is still being processed ({}): wait for it with 'arcon vws wait ID'",
                           what);
    if (code == "TargetStatusNotSuccess")
        return fmt::format("the target was not processed successfully ({}): check its summary", what);
    if (code == "TargetQuotaReached")
        return fmt::format("the VWS database holds as many targets as it may ({}): delete some first", what);
    // VwsClient::Send has used up its retries by the time a 429 gets here, hence "keeps refusing".
    if (code == "RequestQuotaReached" || status == 429)
        return fmt::format("VWS keeps refusing for too many requests ({}): try again later", what);
    if (code == "ProjectSuspended" || code == "ProjectInactive" || code == "InactiveProject")
        return fmt::format("the VWS database is not usable ({}): check it in the VWS account", what);
    if (status >= 500) return fmt::format("VWS failed ({}): try again later", what);
    return fmt::format("VWS refused the request ({})", what);
}

}  // namespace

// A body that is not a JSON object, such as a proxy's HTML page, gives an empty code and not an
// error, so callers can use this on any answer.
std::string ResultCodeOf(std::string_view answer) {
    auto parsed = json::Parse(answer);
    if (!parsed || !parsed->IsObject()) return {};
    const json::Value* code = parsed->Find("result_code");
    if (code == nullptr || !code->IsString()) return {};
    return code->AsString();
}

// The order of the tests decides. "SSL connection timeout" counts as timed out, and "SSL
// certificate problem" as a refused certificate, because both are tested before the plain "ssl".
// The two TLS causes keep the full text, since the short form would lose the reason.
std::string TransportFailure(std::string_view url, std::string_view text) {
    std::string cause;
    if (Contains(text, "connection refused") || Contains(text, "couldn't connect"))
        cause = "connection refused";
    else if (Contains(text, "resolve host") || Contains(text, "resolve proxy"))
        cause = "host name not found";
    else if (Contains(text, "timed out") || Contains(text, "timeout"))
        cause = "timed out";
    else if (Contains(text, "certificate"))
        cause = "its TLS certificate was refused (" + std::string(text) + ")";
    else if (Contains(text, "ssl") || Contains(text, "tls"))
        cause = "TLS failed (" + std::string(text) + ")";
    else if (Contains(text, "empty reply"))
        cause = "the server closed the connection without an answer";
    else
        cause = std::string(text);
    return fmt::format("cannot connect to {}: {}", url, cause);
}

VwsError VwsErrorOf(const net::HttpExchange& exchange, std::string_view baseUrl) {
    if (exchange.networkError()) {
        // An answer over the size limit also arrives as a network error. It is told apart by its
        // code, as "cannot connect" would be the wrong message for it.
        Error e = exchange.ToError();
        VwsError error =
            e.code == ErrorCode::TooLarge
                ? VwsError(e.code, fmt::format("the answer of {} was too large: {}", baseUrl, e.message))
                : VwsError(ErrorCode::Network, TransportFailure(baseUrl, exchange.error()));
        error.exchangeError = exchange.error();
        return error;
    }
    const long status = exchange.statusCode();
    std::string code = ResultCodeOf(exchange.text());
    // Http unless a test below says otherwise. UnknownTarget is tested last and so wins over
    // Refused.
    ErrorCode kind = ErrorCode::Http;
    if (status == 401 || code == "AuthenticationFailure") kind = ErrorCode::Refused;
    if (code == "UnknownTarget") kind = ErrorCode::NotFound;
    // Built before the next line moves the code away; afterwards the code could no longer be
    // relied on.
    std::string message = AnswerMessage(status, code, exchange.error());
    VwsError error(kind, std::move(message), status, std::move(code));
    error.exchangeError = exchange.error();
    return error;
}

}  // namespace arcon::vws
