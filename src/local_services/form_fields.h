#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "base/error.h"

namespace arcon::local_services {

// The fields of an HTML form, sent URL-encoded or as multipart/form-data.
class FormFields {
public:
    struct Field {
        std::string value;
        bool isFile = false;  // a multipart part with a file name
        std::string fileName;
        std::string contentType;
    };

    // Reads the request body (not the query string). A body in another content type, a bad
    // percent-escape or a field given twice is an error.
    static Result<FormFields> FromRequest(const httplib::Request& request);

    const Field* Find(std::string_view name) const;
    // The text of a field, or empty when absent.
    std::string Text(std::string_view name) const;
    // A field as a decimal 32-bit integer: 0 when absent, an error when it is not one.
    Result<int32_t> Integer(std::string_view name) const;

private:
    std::map<std::string, Field, std::less<>> fields_;
};

}  // namespace arcon::local_services
