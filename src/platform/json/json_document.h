#pragma once

// Internal to platform/json: the simdjson parser and padded copy of the text, one per thread. The DOM
// parser picks the fastest implementation the processor runs (AVX2, NEON...) at run time.

#include <string>
#include <string_view>

#include <simdjson.h>

#include "base/error.h"

namespace arcon::json {

std::string InvalidJson(simdjson::error_code err);

class DocumentBuffer {
public:
    static DocumentBuffer& ForThisThread();
    // Parses `text`; the root lives until the next call on this thread.
    Result<simdjson::dom::element> Parse(std::string_view text);

private:
    simdjson::dom::parser parser_;
    std::string padded_;
};

}  // namespace arcon::json
