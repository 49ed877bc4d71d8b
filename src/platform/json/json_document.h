#pragma once

// Internal to platform/json: the simdjson parser and padded copy of the text, one per thread.

#include <string>
#include <string_view>

#include <simdjson.h>

#include "platform/engine/error.h"

namespace arcon::json {

std::string InvalidJson(simdjson::error_code err);

// True when the whole document has been consumed (nothing follows the top value).
inline bool AtEnd(simdjson::ondemand::document& doc) {
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

class DocumentBuffer {
public:
    static DocumentBuffer& ForThisThread();
    // Copies `text` into the padded buffer and starts iterating it. The document lives until the next
    // call on this thread.
    Result<simdjson::ondemand::document*> Iterate(std::string_view text);

private:
    simdjson::ondemand::parser parser_;
    std::string padded_;
    simdjson::ondemand::document doc_;
};

}  // namespace arcon::json
