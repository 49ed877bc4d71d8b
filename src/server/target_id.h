#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace arcon::server {

// The id answer of the target-add and target-file-add requests.
struct targetId {
    int32_t id = 0;

    template <typename V>
    void VisitFields(V& v) {
        v("id", id);
    }

    // Reads an answer text; text that is not one JSON object, or an id out of range, is an error.
    static Result<targetId> CreateFromJSON(std::string_view jsonString);
};

}  // namespace arcon::server
