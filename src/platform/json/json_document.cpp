#include "platform/json/json_document.h"

#include <cstring>

namespace arcon::json {

std::string InvalidJson(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY:
            return "invalid JSON: empty text";
        case simdjson::UTF8_ERROR:
            return "invalid JSON: the text is not valid UTF-8";
        default:
            return std::string("invalid JSON: ") + simdjson::error_message(err);
    }
}

DocumentBuffer& DocumentBuffer::ForThisThread() {
    thread_local DocumentBuffer buffer;
    return buffer;
}

Result<simdjson::ondemand::document*> DocumentBuffer::Iterate(std::string_view text) {
    // Whitespace-only text counts as empty.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Fail(ErrorCode::Invalid, InvalidJson(simdjson::EMPTY));
    padded_.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded_.data(), text.data(), text.size());
    std::memset(padded_.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    simdjson::padded_string_view view(padded_.data(), text.size(), padded_.size());
    if (auto err = parser_.iterate(view).get(doc_)) return Fail(ErrorCode::Invalid, InvalidJson(err));
    return &doc_;
}

}  // namespace arcon::json
