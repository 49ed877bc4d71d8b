/*
 * Takes apart and builds the text forms of an HTTP exchange: URL-encoded pairs, cookie headers and
 * simple responses. The parsers cut the input at its separators first and decode or trim each
 * piece afterwards, storing the results in maps. The request accessors then read such maps through
 * one shared lookup. Nothing here keeps state between calls, and malformed input yields fewer or
 * literal entries instead of an error.
 */
#include "dashboard/http_message.h"

namespace arcon::dashboard {

namespace {

// Returns a copy, and the same empty string for a missing key as for an empty value, so callers
// cannot tell the two apart.
std::string Lookup(const std::map<std::string, std::string>& map, std::string_view key) {
    auto found = map.find(std::string(key));
    return found == map.end() ? std::string() : found->second;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string HttpRequest::Query(std::string_view key) const { return Lookup(query, key); }
std::string HttpRequest::Form(std::string_view key) const { return Lookup(form, key); }
std::string HttpRequest::Cookie(std::string_view key) const { return Lookup(cookies, key); }

HttpResponse HttpResponse::Redirect(std::string location) {
    HttpResponse r;
    // 303 makes the browser fetch the new location with GET, even after a POST.
    r.status = 303;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpResponse HttpResponse::Text(int status, std::string text) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::move(text);
    return r;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            // Two hex digits make one byte: %41 gives 4 * 16 + 1 = 65, the letter A. A character
            // outside ASCII arrives as several escapes and is put together byte by byte.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would make the shift below index outside kHex. The byte
    // 0xD0 gives the indices 13 and 0, hence %D0.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::map<std::string, std::string> ParseUrlEncoded(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        // Decoded only after the split, so an escaped & or = stays part of its key or value.
        // Without = the whole pair is the key.
        std::string key = UrlDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : UrlDecode(pair.substr(eq + 1));
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

std::map<std::string, std::string> ParseCookies(std::string_view header) {
    std::map<std::string, std::string> out;
    while (!header.empty()) {
        const size_t semi = header.find(';');
        std::string_view pair = Trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        const size_t eq = pair.find('=');
        // A piece without = or without a name is skipped; values are kept as sent, without URL
        // decoding.
        if (eq == std::string_view::npos || eq == 0) continue;
        out.emplace(std::string(Trim(pair.substr(0, eq))), std::string(Trim(pair.substr(eq + 1))));
    }
    return out;
}

}  // namespace arcon::dashboard
