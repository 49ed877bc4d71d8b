#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "local_services/content_service.h"
#include "local_services/query_service.h"
#include "local_services/service_clock.h"
#include "local_services/service_credentials.h"
#include "local_services/vws_service.h"

namespace arcon::local_services {

struct LocalServicesOptions {
    std::filesystem::path dataDir = "arcon-data";
    int vwsPort = 0;                            // 0: a free port
    int contentPort = 0;                        // 0: a free port
    int queryPort = 0;                          // 0: a free port
    std::shared_ptr<const ServiceClock> clock;  // null: the system clock
    std::chrono::milliseconds processingTime{3000};
    int vwsRequestsPerSecond = 0;  // 0: no rate limit
    int passwordIterations = kDefaultPasswordIterations;
    bool queryFeaturesAhead = true;  // see QueryServiceOptions::featuresAhead
    HttpLimits httpLimits;           // every server
    // Called once per answered request, by every server.
    std::function<void(const HttpAccess&)> accessLog;
    HttpListen vwsListen;  // address and TLS; the ports above win over their port
    HttpListen contentListen;
    HttpListen queryListen;
};

// The local services on one data folder: the VWS service, its query service and the content server.
//   DIR/services/            0700
//   DIR/services/credentials.json   0600: VWS access and secret keys, local user's login and password
//   DIR/services/vws.sqlite, DIR/services/content.sqlite   0600
//   DIR/services/features.sqlite    0600: the recognition features of the target pictures
//   DIR/services/files/<sha256>     pictures and files, named by their content
class LocalServices {
public:
    // Opens (or on first start creates) the data folder, makes the local user when missing, and starts
    // the services on 127.0.0.1.
    static Result<std::unique_ptr<LocalServices>> Start(LocalServicesOptions options);
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // Finishes the requests under way and closes the services. Idempotent.
    void Stop();

    std::string VwsUrl() const { return vws_->BaseUrl(); }          // "http://127.0.0.1:PORT"
    std::string ContentUrl() const { return content_->BaseUrl(); }  // "http://127.0.0.1:PORT"
    std::string QueryUrl() const { return query_->BaseUrl(); }      // "http://127.0.0.1:PORT"
    // Secrets: for the embedded clients and for `arcon serve` to print, never for a log.
    const ServiceCredentials& credentials() const { return credentials_; }
    const std::filesystem::path& servicesFolder() const { return folder_; }

    VwsService& vws() { return *vws_; }
    ContentService& content() { return *content_; }
    QueryService& query() { return *query_; }

private:
    LocalServices() = default;
    // Removes a stored file once neither service refers to it.
    void ReleaseFile(const std::string& hash);
    std::shared_ptr<FileStore> files_;

    ServiceCredentials credentials_;
    std::filesystem::path folder_;
    std::unique_ptr<VwsService> vws_;
    std::unique_ptr<ContentService> content_;
    std::unique_ptr<QueryService> query_;  // after vws_: it reads the targets, so it goes first
};

// Adds a content server user to a data folder (or sets a new password) without starting anything.
Result<void> AddContentUser(const std::filesystem::path& dataDir, std::string_view login,
                            std::string_view password, int passwordIterations = kDefaultPasswordIterations);

}  // namespace arcon::local_services
