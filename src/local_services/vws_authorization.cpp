/*
 * Splits an authorization header at its first colon without copying, so the header's text must
 * outlive the result.
 */
#include "local_services/vws_authorization.h"

namespace arcon::local_services {

Result<VwsAuthorization> ParseVwsAuthorization(std::string_view header) {
    constexpr std::string_view kScheme = "VWS ";
    if (!header.starts_with(kScheme)) return Fail(ErrorCode::Refused, "not a VWS authorization");
    std::string_view credentials = header.substr(kScheme.size());
    size_t colon = credentials.find(':');
    // For "VWS key:" the colon is at 3 and the size is 4, so the empty signature is refused.
    if (colon == std::string_view::npos || colon + 1 == credentials.size())
        return Fail(ErrorCode::Invalid, "the VWS authorization has no signature");
    return VwsAuthorization{credentials.substr(0, colon), credentials.substr(colon + 1)};
}

}  // namespace arcon::local_services
