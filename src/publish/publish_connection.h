#pragma once

#include <string>

#include "publish/publish_settings.h"

namespace arcon::net {
class HttpClient;
}

namespace arcon::publish {

// The addresses, keys and HTTP client that a publish component talks to the services with.
class PublishConnection {
public:
    // Takes the addresses without their trailing slashes, and the keys and credentials as they are.
    void Configure(const PublishSettings& settings);
    // The HTTP client to send with; the shared one unless set.
    void SetClient(net::HttpClient* client) { client_ = client; }

protected:
    net::HttpClient& client() const;

    std::string access_key;  // secret
    std::string secret_key;  // secret
    std::string url;
    std::string contentUrl_;
    std::string contentLogin_;
    std::string contentPassword_;  // secret

private:
    net::HttpClient* client_ = nullptr;
};

}  // namespace arcon::publish
