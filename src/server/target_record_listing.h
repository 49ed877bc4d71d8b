#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::server {

// The target records that the content server shows to the signed-in login, read page by page with
// blocking requests.
class TargetRecordListing {
public:
    struct Record {
        int64_t id = 0;
        std::string name;
        std::string vuforia_target_id;
        std::string created_at;
        std::string updated_at;
    };

    // Every record of the token's login, oldest first, up to `maxRecords`. Unsupported when the server has
    // no listing request, Refused when it refuses the token, Network when it cannot be reached, Invalid when
    // an answer is not a listing.
    static Result<std::vector<Record>> Fetch(std::string_view baseAddress, const std::string& token,
                                             size_t maxRecords = kMaxRecords);

    static constexpr int64_t kPageSize = 500;
    static constexpr size_t kMaxRecords = 100'000;
};

}  // namespace arcon::server
