/*
 * Parses JSON text with simdjson through a parser and buffer that each thread keeps and reuses,
 * and turns parser errors into messages.
 */
#include "platform/json/json_document.h"

#include <cstring>

namespace arcon::json {

std::string InvalidJson(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY:
            return "invalid JSON: empty text";
        case simdjson::UTF8_ERROR:
            return "invalid JSON: the text is not valid UTF-8";
        case simdjson::DEPTH_ERROR:
            return "invalid JSON: nesting too deep";
        default:
            return std::string("invalid JSON: ") + simdjson::error_message(err);
    }
}

DocumentBuffer& DocumentBuffer::ForThisThread() {
    thread_local DocumentBuffer buffer;
    return buffer;
}

Result<simdjson::dom::element> DocumentBuffer::Parse(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Fail(ErrorCode::Invalid, InvalidJson(simdjson::EMPTY));
    // The parser reads up to SIMDJSON_PADDING bytes past the end; give it a padded copy.
    padded_.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded_.data(), text.data(), text.size());
    // A reused buffer can hold bytes of an earlier, longer text here.
    std::memset(padded_.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    // False tells simdjson the input is already padded, so it makes no copy of its own. The root
    // refers to memory held by parser_, which the next call reuses.
    if (auto err = parser_.parse(padded_.data(), text.size(), false).get(root))
        return Fail(ErrorCode::Invalid, InvalidJson(err));
    return root;
}

}  // namespace arcon::json
