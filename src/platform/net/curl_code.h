#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace arcon::net {

// The one place where curl's result codes become arcon's.
ErrorCode MapCurlCode(CURLcode code);

}  // namespace arcon::net
