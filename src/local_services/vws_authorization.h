#pragma once

#include <string_view>

#include "base/error.h"

namespace arcon::local_services {

// The parts of a VWS "Authorization" header: "VWS <access key>:<signature>". Views into the header.
struct VwsAuthorization {
    std::string_view accessKey;
    std::string_view signature;
};

// Refused when the header is not of the VWS scheme; Invalid when it is but lacks the colon or the
// signature. The access key may be empty (it then matches no key).
Result<VwsAuthorization> ParseVwsAuthorization(std::string_view header);

}  // namespace arcon::local_services
