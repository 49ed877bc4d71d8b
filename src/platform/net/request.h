#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arcon::net {

enum class Method { Get, Post, Put, Delete };

// One field of an HTML form: text, or a file part with a file name and a content type.
struct FormField {
    std::string name;
    std::string value;  // the text, or the file's bytes
    bool isFile = false;
    std::string fileName;
    std::string contentType;
};

// An HTML form with its fields in the order added. Sent URL-encoded while it holds text fields only,
// as multipart/form-data (each field its own part) once it holds a file part.
class Form {
public:
    Form& Add(std::string name, std::string value);
    Form& Add(std::string name, const char* value) { return Add(std::move(name), std::string(value)); }
    // Integers as their decimal text.
    Form& Add(std::string name, int64_t value);
    Form& Add(std::string name, int value) { return Add(std::move(name), static_cast<int64_t>(value)); }
    Form& AddFile(std::string name, std::span<const uint8_t> bytes, std::string fileName,
                  std::string contentType);
    Form& AddFile(std::string name, std::string bytes, std::string fileName, std::string contentType);

    bool HasFile() const;
    const std::vector<FormField>& fields() const { return fields_; }
    // name=value pairs joined by '&', each percent-encoded (space as %20, unreserved characters kept).
    std::string UrlEncoded() const;

private:
    std::vector<FormField> fields_;
};

// An HTTP request, sent once.
struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent in this order with the names as given. An empty value is sent as an empty header.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<Form> form;  // POST of a form
    std::string body;          // POST or PUT of a raw body
    // False: the answer body is read and dropped (a DELETE without an answer buffer).
    bool keepAnswer = true;

    static Request Get(std::string url);
    static Request PostForm(std::string url, Form form);
    static Request Post(std::string url, std::string body);
    static Request Put(std::string url, std::string body);
    static Request Delete(std::string url, bool keepAnswer = false);

    // Sets a header: replaces the value of one set before under the same name (compared exactly),
    // otherwise appends it.
    Request& SetHeader(std::string name, std::string value);
};

std::string_view MethodName(Method method);
// Percent-encoding of a form value.
std::string UrlEncode(std::string_view text);

}  // namespace arcon::net
