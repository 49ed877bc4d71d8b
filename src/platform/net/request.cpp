/*
 * Builds request values and turns form fields into an URL-encoded body, with no network access.
 * The static makers of Request fill a default one and hand it back by value, so the caller can
 * still add headers before sending. Form keeps its fields in one vector, and its adders return the
 * form so that calls can be chained.
 */
#include "platform/net/request.h"

namespace arcon::net {

Form& Form::Add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value), false, {}, {}});
    return *this;
}

Form& Form::Add(std::string name, int64_t value) { return Add(std::move(name), std::to_string(value)); }

Form& Form::AddFile(std::string name, std::span<const uint8_t> bytes, std::string fileName,
                    std::string contentType) {
    // The bytes are copied into a string here, so the caller's buffer may go once the call
    // returns.
    return AddFile(std::move(name), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   std::move(fileName), std::move(contentType));
}

Form& Form::AddFile(std::string name, std::string bytes, std::string fileName, std::string contentType) {
    fields_.push_back({std::move(name), std::move(bytes), true, std::move(fileName), std::move(contentType)});
    return *this;
}

bool Form::HasFile() const {
    for (const auto& f : fields_)
        if (f.isFile) return true;
    return false;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127: the UTF-8 bytes C3 A9
    // become %C3%A9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string Form::UrlEncoded() const {
    std::string out;
    for (const auto& f : fields_) {
        // Even a field with an empty name and value adds '=', so an empty result means that this
        // is the first field.
        if (!out.empty()) out.push_back('&');
        out += UrlEncode(f.name);
        out.push_back('=');
        // A file part would be encoded like text and lose its file name and type, so HasFile() has
        // to decide first.
        out += UrlEncode(f.value);
    }
    return out;
}

Request Request::Get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

Request Request::PostForm(std::string url, Form form) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.form = std::move(form);
    return r;
}

Request Request::Post(std::string url, std::string body) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

Request Request::Put(std::string url, std::string body) {
    Request r = Post(std::move(url), std::move(body));
    r.method = Method::Put;
    return r;
}

Request Request::Delete(std::string url, bool keepAnswer) {
    Request r;
    r.method = Method::Delete;
    r.url = std::move(url);
    r.keepAnswer = keepAnswer;
    return r;
}

// Names that differ only in case count as two headers, so both are kept.
Request& Request::SetHeader(std::string name, std::string value) {
    for (auto& [n, v] : headers) {
        if (n == name) {
            v = std::move(value);
            return *this;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string_view MethodName(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
    }
    return "GET";
}

}  // namespace arcon::net
