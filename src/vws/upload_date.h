#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::vws {

// The upload date of a raw summary answer as month/day/year: the text after the first
// "upload_date":" (key, colon and opening quote, no spaces), its first 10 characters split at '-'.
// An answer without that text, a date part shorter than 10 characters or with fewer than three parts is
// an error.
Result<std::string> RewriteUploadDate(std::string_view answerText);

}  // namespace arcon::vws
