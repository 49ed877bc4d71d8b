#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/net/request.h"

namespace arcon::server {

// A file part of a form: its bytes, file name and content type.
struct FilePart {
    std::string bytes;
    std::string fileName;
    std::string contentType;
};

// The fields of a target-add request, in the order they are sent.
struct TargetAddFields {
    std::string name;
    std::string target_id;
    std::string available_to;
    int32_t city_id = 0;
    int32_t size = 0;
    // A file part, or a plain text field (the Base64 text of a picture).
    std::variant<FilePart, std::string> image;
    int32_t customer_id = 0;
    std::string token;
};

// The requests of the content server: each a POST of a form to the base address followed by the
// request's path, its fields in a fixed order. A form of text fields goes URL-encoded, one with a file
// part as multipart/form-data.
class ContentServerRequests {
public:
    static constexpr std::string_view kSignInPath = "/sign/in";
    static constexpr std::string_view kTargetAddPath = "/api/target/add";
    static constexpr std::string_view kTargetFileAddPath = "/api/target-file/add";
    static constexpr std::string_view kTargetGetPath = "/api/target/get/";
    // Read-only, token required: the bytes of one target file (a content picture), as uploaded.
    static constexpr std::string_view kTargetFileGetPath = "/api/target-file/get/";
    // Read-only, token required: a page of the target records of the signed-in login (not every server
    // offers it).
    static constexpr std::string_view kTargetListPath = "/api/target/list";

    // login, password
    static net::Request SignIn(std::string_view baseAddress, std::string login, std::string password);
    // name, target_id, available_to, city_id, size, image, customer_id, token
    static net::Request TargetAdd(std::string_view baseAddress, TargetAddFields fields);
    // target_id, file (when given), token
    static net::Request TargetFileAdd(std::string_view baseAddress, int32_t target_id, const FilePart* file,
                                      std::string token);
    // token; the id goes into the path in decimal
    static net::Request TargetGet(std::string_view baseAddress, int32_t id, std::string token);
    // token; the file's id goes into the path in decimal
    static net::Request TargetFileGet(std::string_view baseAddress, int32_t id, std::string token);
    // token, offset, limit
    static net::Request TargetList(std::string_view baseAddress, std::string token, int64_t offset,
                                   int64_t limit);
};

}  // namespace arcon::server
