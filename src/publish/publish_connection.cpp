/*
 * Holds the shared setup of the publish components: Configure fills the protected members they
 * build requests from, and client() picks what they send with.
 */
#include "publish/publish_connection.h"

#include "platform/net/http_client.h"
#include "publish/publish_requests.h"

namespace arcon::publish {

void PublishConnection::Configure(const PublishSettings& settings) {
    url = PublishRequests::TrimSlash(settings.vwsUrl);
    access_key = settings.accessKey;
    secret_key = settings.secretKey;
    contentUrl_ = PublishRequests::TrimSlash(settings.contentUrl);
    contentLogin_ = settings.contentLogin;
    contentPassword_ = settings.contentPassword;
}

// Chosen anew on each call, so a later SetClient, even with null, takes effect.
net::HttpClient& PublishConnection::client() const {
    return client_ != nullptr ? *client_ : net::HttpClient::Shared();
}

}  // namespace arcon::publish
