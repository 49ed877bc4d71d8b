/*
 * Turns a configured base address into the checked form that the request builders append their
 * paths to.
 */
#include "server/content_server_address.h"

#include "platform/settings/settings.h"

namespace arcon::server {

Result<std::string> ContentServerAddress(std::string_view address) {
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
    if (address.empty()) return Fail(ErrorCode::Invalid, "no content server address is set");
    std::string full(address);
    // Added before validation, so a bare host name is judged as an https address, while an
    // explicit scheme is kept for ValidateAddress to accept or refuse.
    if (full.find("://") == std::string::npos) full = "https://" + full;
    auto valid = settings::ValidateAddress(full);
    if (!valid) return Fail(ErrorCode::Invalid, "content server address: " + valid.error().message);
    return valid;
}

}  // namespace arcon::server
