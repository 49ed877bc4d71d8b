#pragma once

#include <string>
#include <string_view>

#include "platform/net/request.h"

namespace arcon::vws {

// The signing scheme of the target service: a date, the content MD5 of the body and an HMAC-SHA1 over a
// five-line text. Pure functions, so that signatures can be checked against fixed vectors.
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

    // Sets the headers host, date, content-type and authorization on the request, in that order.
    static void Sign(net::Request& request, std::string_view baseUrl, std::string_view requestPath,
                     std::string_view verb, std::string_view contentType, std::string_view body,
                     std::string_view date, std::string_view accessKey, std::string_view secretKey);
};

}  // namespace arcon::vws
