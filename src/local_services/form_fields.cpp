/*
 * Turns a request body into a map of named fields, from either a multipart or a URL-encoded form,
 * and lets handlers look fields up as text or as integers. Both encodings end in the same map, and
 * the first malformed part or repeated name fails the whole form, so a handler never sees half of
 * one. Absent fields are not errors here: Find gives null, Text an empty string and Integer 0.
 */
#include "local_services/form_fields.h"

#include <charconv>

#include "local_services/multipart_body.h"

namespace arcon::local_services {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 fails it, while
            // "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size()) return Fail(ErrorCode::Invalid, "truncated percent-escape in the form");
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return Fail(ErrorCode::Invalid, "bad percent-escape in the form");
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string_view MediaType(std::string_view contentType) {
    // Without a semicolon find gives npos and substr keeps the whole text; "text/plain ;
    // charset=utf-8" becomes "text/plain" once the space is trimmed.
    size_t semicolon = contentType.find(';');
    std::string_view type = contentType.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return type;
}

}  // namespace

Result<FormFields> FormFields::FromRequest(const httplib::Request& request) {
    FormFields form;
    const std::string contentType = request.get_header_value("Content-Type");
    if (request.is_multipart_form_data()) {
        auto parts = ParseMultipartBody(request.body, MultipartBoundary(contentType));
        if (!parts) return std::unexpected(parts.error());
        for (const MultipartPart& part : *parts) {
            Field f{std::string(part.content), !part.fileName.empty(), part.fileName, part.contentType};
            if (!form.fields_.emplace(part.name, std::move(f)).second)
                return Fail(ErrorCode::Invalid, "form field '" + part.name + "' given twice");
        }
        return form;
    }
    std::string_view type = MediaType(contentType);
    if (type != "application/x-www-form-urlencoded") {
        // A request without a body is an empty form whatever its content type, so handlers can
        // report the missing fields themselves.
        if (request.body.empty()) return form;
        return Fail(ErrorCode::Invalid, "the body is not a form (URL-encoded or multipart)");
    }
    std::string_view body = request.body;
    while (!body.empty()) {
        size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        // The rest is cut off before the pair is looked at, so the `continue` for an empty pair,
        // as in "a=1&&b=2", still moves on.
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        auto name = UrlDecode(pair.substr(0, eq));
        auto value = UrlDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name) return std::unexpected(name.error());
        if (!value) return std::unexpected(value.error());
        if (!form.fields_.emplace(*name, Field{std::move(*value), false, {}, {}}).second)
            return Fail(ErrorCode::Invalid, "form field '" + *name + "' given twice");
    }
    return form;
}

const FormFields::Field* FormFields::Find(std::string_view name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : &it->second;
}

std::string FormFields::Text(std::string_view name) const {
    const Field* f = Find(name);
    return f ? f->value : std::string();
}

Result<int32_t> FormFields::Integer(std::string_view name) const {
    const Field* f = Find(name);
    if (!f) return 0;
    int32_t v = 0;
    const char* end = f->value.data() + f->value.size();
    auto [ptr, ec] = std::from_chars(f->value.data(), end, v);
    // The whole value must be used up: "12x" stops at the x, "2147483648" is out of range, and a
    // field that is present but empty is an error, unlike an absent one.
    if (f->value.empty() || ec != std::errc() || ptr != end)
        return Fail(ErrorCode::Invalid, "form field '" + std::string(name) + "' is not a 32-bit integer");
    return v;
}

}  // namespace arcon::local_services
