#pragma once

#include <optional>
#include <string>
#include <utility>

namespace arcon::vws {

// The body of a create-target request (POST /targets), shared by the tool and both publish pipelines;
// the fields are its JSON keys in order. The publish pipelines leave `active_flag` out of the body (the
// service then makes the target active); the tool always sends it.
struct CreateTargetBody {
    std::string name;
    float width = 0;
    std::string image;  // the picture file's bytes in Base64
    std::optional<bool> active_flag;
    std::string application_metadata;

    // The four-key form of the publish pipelines.
    CreateTargetBody() = default;
    CreateTargetBody(std::string name, float width, std::string image, bool active, std::string metadata)
        : name(std::move(name)),
          width(width),
          image(std::move(image)),
          active_flag(active),
          application_metadata(std::move(metadata)) {}
    // An active target, the flag written out.
    CreateTargetBody(std::string name, float width, std::string image, std::string metadata)
        : CreateTargetBody(std::move(name), width, std::move(image), true, std::move(metadata)) {}

    template <typename V>
    void VisitFields(V& v) {
        v("name", name);
        v("width", width);
        v("image", image);
        if (active_flag) v("active_flag", *active_flag);
        v("application_metadata", application_metadata);
    }
};

}  // namespace arcon::vws
