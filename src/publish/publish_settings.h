#pragma once

#include <string>

namespace arcon::publish {

// Where and as whom the publish components talk: the VWS base address and server keys, and the content
// server base address and credentials. All but the addresses are secrets.
struct PublishSettings {
    std::string vwsUrl;
    std::string accessKey;
    std::string secretKey;
    std::string contentUrl;
    std::string contentLogin;
    std::string contentPassword;
};

}  // namespace arcon::publish
