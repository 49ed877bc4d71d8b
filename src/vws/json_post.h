#pragma once

#include <string>
#include <utility>

namespace arcon::vws {

// The body of a create-target request; the fields are its JSON keys in order.
struct JsonPost {
    std::string name;
    float width = 0;
    std::string image;  // the picture file's bytes in Base64
    bool active_flag = true;
    std::string application_metadata;

    JsonPost() = default;
    JsonPost(std::string name, float width, std::string image, bool active, std::string metadata)
        : name(std::move(name)),
          width(width),
          image(std::move(image)),
          active_flag(active),
          application_metadata(std::move(metadata)) {}
    // An active target.
    JsonPost(std::string name, float width, std::string image, std::string metadata)
        : JsonPost(std::move(name), width, std::move(image), true, std::move(metadata)) {}

    template <typename V>
    void VisitFields(V& v) {
        v("name", name);
        v("width", width);
        v("image", image);
        v("active_flag", active_flag);
        v("application_metadata", application_metadata);
    }
};

}  // namespace arcon::vws
