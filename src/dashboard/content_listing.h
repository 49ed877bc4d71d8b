#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::dashboard {

// The flat content package of a target's metadata (its Base64 text) as an HTML list the administrator
// reads: each element's kind, position, scale and turn, its link, text or picture ids. Invalid when the
// text is not Base64 or not a package.
Result<std::string> ContentListHtml(std::string_view metadataBase64);

}  // namespace arcon::dashboard
