#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::local_services {

// One part of a multipart/form-data body: views into the body it was read from.
struct MultipartPart {
    std::string name;
    std::string fileName;     // empty when the part is not a file
    std::string contentType;  // empty when not given
    std::string_view content;
};

// The boundary parameter of a multipart/form-data content type (quoted or not); empty when the type is
// another one or carries no boundary.
std::string MultipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body (RFC 7578) into its parts, in order. Invalid when a delimiter, the
// final delimiter or a part's name is missing, or a header is malformed.
Result<std::vector<MultipartPart>> ParseMultipartBody(std::string_view body, std::string_view boundary);

}  // namespace arcon::local_services
