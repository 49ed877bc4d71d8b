/*
 * Signs requests for the target service. Sign is the step that ties the parts together: it gathers
 * verb, body digest, content type, date and path into one text, computes the signature over it and
 * replaces the request's headers. The URL and body must be final before the call, since the
 * signature covers the path and the body.
 */
#include "vws/request_signer.h"

#include <fmt/core.h>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"

namespace arcon::vws {

std::string RequestSigner::ContentMd5(std::string_view body) { return crypto::Md5Hex(body); }

std::string RequestSigner::StringToSign(std::string_view verb, std::string_view contentMd5,
                                        std::string_view contentType, std::string_view date,
                                        std::string_view requestPath) {
    // An empty content type still keeps its line, so the text has four line feeds whatever the
    // parts hold.
    return fmt::format("{}\n{}\n{}\n{}\n{}", verb, contentMd5, contentType, date, requestPath);
}

std::string RequestSigner::Signature(std::string_view secretKey, std::string_view stringToSign) {
    return crypto::HmacSha1Base64(secretKey, stringToSign);
}

std::string RequestSigner::Authorization(std::string_view accessKey, std::string_view signature) {
    return fmt::format("VWS {}:{}", accessKey, signature);
}

std::string RequestSigner::HostOf(std::string_view baseUrl) {
    if (size_t scheme = baseUrl.find("://"); scheme != std::string_view::npos)
        baseUrl.remove_prefix(scheme + 3);
    if (size_t slash = baseUrl.find('/'); slash != std::string_view::npos) baseUrl = baseUrl.substr(0, slash);
    return std::string(baseUrl);
}

std::string RequestSigner::RequestPathOf(const net::Request& request, std::string_view baseUrl) {
    std::string_view url = request.url;
    if (url.starts_with(baseUrl)) return std::string(url.substr(baseUrl.size()));
    // A request built for another address: a programmer's mistake. Its own path is the best guess, and
    // the service will refuse the signature rather than act on the wrong target.
    engine::DebugLog::Log("signError: the request is not below the VWS address");
    if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    size_t slash = url.find('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

std::string RequestSigner::Sign(net::Request& request, const VwsEndpoint& endpoint, std::string_view date,
                                VwsHeaderSet headers) {
    // Read before the headers are replaced below. The name is compared exactly, in lower case, and
    // the last such header counts.
    std::string contentType;
    for (const auto& [name, value] : request.headers)
        if (name == "content-type") contentType = value;
    const std::string verb(net::MethodName(request.method));
    // The date signed here is the same text that goes into the date header below; the two must not
    // differ, or the signature would not fit the request.
    const std::string toSign =
        StringToSign(verb, ContentMd5(request.body), contentType, date, RequestPathOf(request, endpoint.url));
    std::string signature = Signature(endpoint.secretKey, toSign);
    std::string authorization = Authorization(endpoint.accessKey, signature);
    if (headers == VwsHeaderSet::Standard) {
        request.headers = {{"host", HostOf(endpoint.url)},
                           {"date", std::string(date)},
                           {"content-type", std::move(contentType)},
                           {"authorization", std::move(authorization)}};
    } else {
        request.headers = {{"date", std::string(date)}, {"Authorization", std::move(authorization)}};
    }
    return signature;
}

}  // namespace arcon::vws
