#include "platform/net/curl_code.h"

namespace arcon::net {

ErrorCode MapCurlCode(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return ErrorCode::Invalid;
        case CURLE_FILESIZE_EXCEEDED:
            return ErrorCode::TooLarge;
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            return ErrorCode::Internal;
        // Resolution, connection, TLS, timeouts, broken or empty answers: all transport failures.
        default:
            return ErrorCode::Network;
    }
}

}  // namespace arcon::net
