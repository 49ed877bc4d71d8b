#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "vws/vws_error.h"

namespace arcon::vws {

// Where cloud-recognition queries go and as whom: the query service's base address and the database's
// client keys (secrets).
struct VwqEndpoint {
    std::string url;
    std::string clientAccessKey;
    std::string clientSecretKey;
};

enum class TargetDataMode { Top, None, All };

struct VwqQuery {
    std::string image;   // the JPEG or PNG file's bytes
    int maxResults = 1;  // 1 to 50
    TargetDataMode targetData = TargetDataMode::Top;
};

struct VwqMatch {
    std::string targetId;
    // Present where the query asked for target data.
    struct Data {
        std::string name;
        int64_t timestamp = 0;                      // seconds since the Unix epoch
        std::optional<std::string> metadataBase64;  // null when the target has none
    };
    std::optional<Data> data;
};

struct VwqAnswer {
    std::vector<VwqMatch> results;  // best match first
    std::string queryId;
    std::string text;  // the answer as received
};

// The multipart body of a query, with the given boundary: "image", then "max_num_results" and
// "include_target_data" when they differ from the defaults.
std::string VwqQueryBody(const VwqQuery& query, std::string_view boundary);
// The text a query's signature covers: its content type is "multipart/form-data" without the boundary.
std::string VwqStringToSign(std::string_view body, std::string_view date);

// A blocking client of the query service (POST /v1/query, signed with the client keys).
class VwqClient {
public:
    explicit VwqClient(VwqEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
    void SetHttpClient(net::HttpClient* client) { client_ = client; }

    VwsResult<VwqAnswer> Query(const VwqQuery& query);

private:
    VwqEndpoint endpoint_;
    net::HttpClient* client_ = nullptr;
};

// The error of a failed query: a one-line message naming the cause and what to check.
VwsError VwqErrorOf(const net::HttpExchange& exchange, std::string_view baseUrl);

}  // namespace arcon::vws
