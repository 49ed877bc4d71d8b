#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::server {

// A content server base address as every client takes it: an address without a scheme is https; an
// explicit address must be https, or http for a loopback host, since the password and the token travel in
// the form. Returned without a trailing slash.
Result<std::string> ContentServerAddress(std::string_view address);

}  // namespace arcon::server
