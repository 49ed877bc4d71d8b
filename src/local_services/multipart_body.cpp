/*
 * Splits a multipart/form-data body into its parts. MultipartBoundary takes the boundary from the
 * content type, and ParseMultipartBody walks the body from one delimiter to the next, reading each
 * part's headers with Parameter. An empty boundary is the first function's sign of failure and an
 * error in the second, so a caller may chain them unchecked. One malformed part fails the whole
 * body, and no partial list is returned.
 */
#include "local_services/multipart_body.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace arcon::local_services {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // Taking unsigned char matters: std::tolower is undefined for the negative values a plain char
    // may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of a parameter (`name="x"` or `name=x`) in a header value such as a content disposition.
std::optional<std::string> Parameter(std::string_view header, std::string_view wanted) {
    // Whatever precedes the first semicolon is the header's main value and is skipped. Keys are
    // lowered before comparing but `wanted` is not, so callers must pass it in lower case.
    size_t at = header.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = header.substr(at + 1);
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string key = Lower(Trim(rest.substr(0, eq)));
        rest = rest.substr(eq + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        std::string value;
        size_t next;
        if (!rest.empty() && rest.front() == '"') {
            size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // A backslash makes the next character literal, so "a\"b" yields a"b instead of
                // ending at the inner quote.
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                value += rest[i];
            }
            if (i >= rest.size()) return std::nullopt;
            // Searching from the closing quote keeps a semicolon inside the value, as in "a;b",
            // from being taken for the next parameter.
            next = rest.find(';', i);
        } else {
            next = rest.find(';');
            value = std::string(Trim(rest.substr(0, next)));
        }
        // The first parameter of that name wins; later duplicates are not looked at.
        if (key == wanted) return value;
        if (next == std::string_view::npos) return std::nullopt;
        // `next` counts from the shortened `rest`, so the pointer difference turns it back into an
        // offset in `header`. In `form-data; name="a"; filename="b"` the value starts at 16 and
        // `next` is 3, giving 19, the second semicolon.
        at = static_cast<size_t>(rest.data() + next - header.data());
    }
    return std::nullopt;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType) {
    // Without a semicolon, find returns npos and substr takes the whole string. Only the media
    // type is lowered; the boundary keeps its case, since it must match the body byte for byte.
    if (Lower(Trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") return {};
    auto boundary = Parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70) return {};
    return *boundary;
}

Result<std::vector<MultipartPart>> ParseMultipartBody(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return Fail(ErrorCode::Invalid, "the multipart body has no boundary");
    const std::string delimiter = "--" + std::string(boundary);
    // The first delimiter may follow a preamble; every later one starts on a new line.
    size_t at;
    if (body.starts_with(delimiter)) {
        at = delimiter.size();
    } else {
        // The line break keeps boundary text in the middle of a preamble line from counting. With
        // boundary `b` and a body starting "hi\r\n--b", `first` is 2 and `at` becomes 2 + 2 + 3 =
        // 7.
        size_t first = body.find("\r\n" + delimiter);
        if (first == std::string_view::npos)
            return Fail(ErrorCode::Invalid, "the multipart body has no parts");
        at = first + 2 + delimiter.size();
    }
    const std::string next = "\r\n" + delimiter;
    std::vector<MultipartPart> parts;
    for (;;) {
        // At the top of each round `at` stands just past a delimiter.
        std::string_view rest = body.substr(at);
        // Anything after the final delimiter is ignored, and a body that opens with it gives an
        // empty list, not an error.
        if (rest.starts_with("--")) return parts;  // the final delimiter
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (!rest.starts_with("\r\n")) return Fail(ErrorCode::Invalid, "a multipart delimiter is malformed");
        rest.remove_prefix(2);
        size_t headersEnd = rest.find("\r\n\r\n");
        if (headersEnd == std::string_view::npos)
            return Fail(ErrorCode::Invalid, "a multipart part has no end of headers");
        std::string_view headers = rest.substr(0, headersEnd);
        std::string_view content = rest.substr(headersEnd + 4);
        // A delimiter is a whole line: the boundary followed by "--", or by optional blanks and a line end.
        size_t end = content.find(next);
        while (end != std::string_view::npos) {
            std::string_view after = content.substr(end + next.size());
            if (after.starts_with("--")) break;
            while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
            if (after.starts_with("\r\n")) break;
            // This match was only the start of a longer line, such as "--bc" for boundary `b`, so
            // it belongs to the content and the search resumes one byte on.
            end = content.find(next, end + 1);
        }
        if (end == std::string_view::npos)
            return Fail(ErrorCode::Invalid, "the multipart body is not closed");
        MultipartPart part;
        // The line break before a delimiter belongs to the delimiter: "x\r\n--b" gives the content
        // "x".
        part.content = content.substr(0, end);
        bool disposition = false;
        while (!headers.empty()) {
            size_t eol = headers.find("\r\n");
            std::string_view line = headers.substr(0, eol);
            // The last header line has no line break left, as `headers` stops before the blank
            // line; the empty view then ends the loop.
            headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
            size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return Fail(ErrorCode::Invalid, "a multipart header is malformed");
            const std::string key = Lower(Trim(line.substr(0, colon)));
            const std::string_view value = Trim(line.substr(colon + 1));
            if (key == "content-disposition") {
                if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data")
                    return Fail(ErrorCode::Invalid, "a multipart part is not form data");
                auto name = Parameter(value, "name");
                if (!name) return Fail(ErrorCode::Invalid, "a multipart part has no name");
                part.name = *name;
                // A missing file name and an empty one both end up as "".
                part.fileName = Parameter(value, "filename").value_or("");
                disposition = true;
            } else if (key == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!disposition) return Fail(ErrorCode::Invalid, "a multipart part has no content disposition");
        parts.push_back(std::move(part));
        // The content's offset in `body`, plus the delimiter's place in it and its length, puts
        // `at` just past that delimiter for the next round.
        at = static_cast<size_t>(content.data() - body.data()) + end + next.size();
    }
}

}  // namespace arcon::local_services
