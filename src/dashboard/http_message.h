#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arcon::dashboard {

// A request as the pages see it: already bounded and decoded by the listener.
struct HttpRequest {
    std::string method{};
    std::string path{};
    std::map<std::string, std::string> query{};
    // The fields of an application/x-www-form-urlencoded body.
    std::map<std::string, std::string> form{};
    std::map<std::string, std::string> cookies{};
    // The client's address, as text.
    std::string peer{};

    // The value of a query or form field; empty when absent.
    std::string Query(std::string_view key) const;
    std::string Form(std::string_view key) const;
    std::string Cookie(std::string_view key) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse Redirect(std::string location);
    static HttpResponse Text(int status, std::string text);
};

// Decodes %XX and '+' of a URL-encoded text; a broken escape is kept as it stands.
std::string UrlDecode(std::string_view text);
std::string UrlEncode(std::string_view text);
// The key=value pairs of a query string or URL-encoded form; a later duplicate key is ignored.
std::map<std::string, std::string> ParseUrlEncoded(std::string_view text);
// The name=value pairs of a Cookie header.
std::map<std::string, std::string> ParseCookies(std::string_view header);

}  // namespace arcon::dashboard
