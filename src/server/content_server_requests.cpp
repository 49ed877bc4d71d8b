/*
 * Builds the content server's requests and leaves sending them to the caller. Each builder fills a
 * form field by field and joins the base address to a fixed path. The order of the Add calls is
 * the order of the fields, so it has to stay as it is.
 */
#include "server/content_server_requests.h"

#include <utility>

namespace arcon::server {

namespace {

// Plain concatenation: the base must come without a trailing slash, as ContentServerAddress
// returns it, because every path constant begins with one.
std::string Address(std::string_view base, std::string_view path) {
    std::string out(base);
    out += path;
    return out;
}

}  // namespace

net::Request ContentServerRequests::SignIn(std::string_view baseAddress, std::string login,
                                           std::string password) {
    net::Form form;
    form.Add("login", std::move(login)).Add("password", std::move(password));
    return net::Request::PostForm(Address(baseAddress, kSignInPath), std::move(form));
}

net::Request ContentServerRequests::TargetAdd(std::string_view baseAddress, TargetAddFields fields) {
    net::Form form;
    form.Add("name", std::move(fields.name))
        .Add("target_id", std::move(fields.target_id))
        .Add("available_to", std::move(fields.available_to))
        .Add("city_id", fields.city_id)
        .Add("size", fields.size);
    // get_if gives null when the variant holds text, so std::get in the else branch cannot throw.
    // The chain of Add calls is split here to keep the image between size and customer_id in both
    // cases.
    if (auto* file = std::get_if<FilePart>(&fields.image)) {
        form.AddFile("image", std::move(file->bytes), std::move(file->fileName),
                     std::move(file->contentType));
    } else {
        form.Add("image", std::move(std::get<std::string>(fields.image)));
    }
    form.Add("customer_id", fields.customer_id).Add("token", std::move(fields.token));
    return net::Request::PostForm(Address(baseAddress, kTargetAddPath), std::move(form));
}

net::Request ContentServerRequests::TargetFileAdd(std::string_view baseAddress, int32_t target_id,
                                                  const FilePart* file, std::string token) {
    net::Form form;
    form.Add("target_id", target_id);
    // A null file leaves the part out, and the form then carries target_id and token alone. The
    // strings are copied because the FilePart belongs to the caller and is const.
    if (file != nullptr) form.AddFile("file", file->bytes, file->fileName, file->contentType);
    form.Add("token", std::move(token));
    return net::Request::PostForm(Address(baseAddress, kTargetFileAddPath), std::move(form));
}

net::Request ContentServerRequests::TargetGet(std::string_view baseAddress, int32_t id, std::string token) {
    net::Form form;
    form.Add("token", std::move(token));
    // The path constant ends in a slash, so id 42 gives /api/target/get/42.
    return net::Request::PostForm(Address(baseAddress, kTargetGetPath) + std::to_string(id), std::move(form));
}

net::Request ContentServerRequests::TargetFileGet(std::string_view baseAddress, int32_t id,
                                                  std::string token) {
    net::Form form;
    form.Add("token", std::move(token));
    return net::Request::PostForm(Address(baseAddress, kTargetFileGetPath) + std::to_string(id),
                                  std::move(form));
}

net::Request ContentServerRequests::TargetList(std::string_view baseAddress, std::string token,
                                               int64_t offset, int64_t limit) {
    net::Form form;
    form.Add("token", std::move(token)).Add("offset", offset).Add("limit", limit);
    return net::Request::PostForm(Address(baseAddress, kTargetListPath), std::move(form));
}

}  // namespace arcon::server
