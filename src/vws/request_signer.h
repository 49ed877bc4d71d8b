#pragma once

#include <string>
#include <string_view>

#include "platform/net/request.h"

namespace arcon::vws {

// Where and as whom VWS requests go: the base address (https, no trailing slash) and the server keys.
// The keys are secrets.
struct VwsEndpoint {
    std::string url;
    std::string accessKey;
    std::string secretKey;
};

// Which headers a signed request carries. Every request of the tool and the publish pipelines sends host,
// date, content-type and authorization, lowercase and in that order; the second-generation delete sends
// only date and "Authorization".
enum class VwsHeaderSet { Standard, DateAndAuthorization };

// The signing scheme of the target service: a date, the content MD5 of the body and an HMAC-SHA1 over a
// five-line text. The parts are pure functions, so that signatures can be checked against fixed vectors.
class RequestSigner {
public:
    // MD5 of the body as 32 lowercase hexadecimal digits.
    static std::string ContentMd5(std::string_view body);
    // verb, content MD5, content type, date and path, joined by line feeds (none at the end).
    static std::string StringToSign(std::string_view verb, std::string_view contentMd5,
                                    std::string_view contentType, std::string_view date,
                                    std::string_view requestPath);
    // HMAC-SHA1 under the secret key, in Base64 (28 characters).
    static std::string Signature(std::string_view secretKey, std::string_view stringToSign);
    // "VWS access:signature".
    static std::string Authorization(std::string_view accessKey, std::string_view signature);
    // The base address without its scheme (and without any path): the value of the host header.
    static std::string HostOf(std::string_view baseUrl);
    // The path of the request below the base address: what follows the base address in its URL.
    static std::string RequestPathOf(const net::Request& request, std::string_view baseUrl);

    // Signs the request from what it carries: its verb, its path below the endpoint's address, the value
    // of its "content-type" header (empty when it has none) and its body. The signing headers replace
    // the request's headers, so a retry signed again carries one set. Returns the signature.
    static std::string Sign(net::Request& request, const VwsEndpoint& endpoint, std::string_view date,
                            VwsHeaderSet headers = VwsHeaderSet::Standard);
};

}  // namespace arcon::vws
