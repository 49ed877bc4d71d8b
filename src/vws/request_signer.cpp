#include "vws/request_signer.h"

#include <fmt/core.h>

#include "platform/crypto/crypto.h"

namespace arcon::vws {

std::string RequestSigner::ContentMd5(std::string_view body) { return crypto::Md5Hex(body); }

std::string RequestSigner::StringToSign(std::string_view verb, std::string_view contentMd5,
                                        std::string_view contentType, std::string_view date,
                                        std::string_view requestPath) {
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

void RequestSigner::Sign(net::Request& request, std::string_view baseUrl, std::string_view requestPath,
                         std::string_view verb, std::string_view contentType, std::string_view body,
                         std::string_view date, std::string_view accessKey, std::string_view secretKey) {
    request.SetHeader("host", HostOf(baseUrl));
    request.SetHeader("date", std::string(date));
    request.SetHeader("content-type", std::string(contentType));
    std::string toSign = StringToSign(verb, ContentMd5(body), contentType, date, requestPath);
    request.SetHeader("authorization", Authorization(accessKey, Signature(secretKey, toSign)));
}

}  // namespace arcon::vws
