#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "local_services/http_server.h"
#include "local_services/service_clock.h"
#include "local_services/sqlite_database.h"
#include "local_services/vws_service.h"
#include "recognition/recognizer.h"

namespace arcon::local_services {

struct QueryServiceOptions {
    std::filesystem::path featuresFile;  // e.g. DIR/services/features.sqlite
    std::string clientAccessKey;         // the database's client keys
    std::string clientSecretKey;
    std::shared_ptr<const ServiceClock> clock;  // null: the system clock
    // Whether a worker computes the features of a target as soon as it is added or changed. Off for a
    // process that ends right after its uploads: the first query would compute them anyway, and stopping
    // need not wait for a worker loading the recognition code.
    bool featuresAhead = true;
};

// A cloud-recognition query service over HTTP on loopback: POST /v1/query with a photo, signed with the
// client keys, answers the active, processed targets of the VWS service that the photo shows, and counts
// one recognition for each of them.
//
// The features of each target picture are computed once, by a worker thread as soon as the target is
// added or changed, and kept in the features file under the picture's hash, so a restart reads them back
// (at the first query). The recognition code itself is loaded then, not when the service starts.
class QueryService {
public:
    static Result<std::unique_ptr<QueryService>> Create(QueryServiceOptions options, VwsService& targets);
    ~QueryService();
    QueryService(const QueryService&) = delete;
    QueryService& operator=(const QueryService&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and starts the worker; returns the bound port.
    Result<int> Start(int port = 0);
    Result<int> Start(const HttpListen& listen);
    // Finishes the requests under way, then stops listening and stops the worker.
    void Stop();
    std::string BaseUrl() const { return http_.BaseUrl(); }
    HttpServer& http() { return http_; }

    // Brings the index up to date with the targets now. Queries do this themselves when a change is
    // pending, so the answer always reflects the targets as they are.
    Result<void> Synchronise();
    // Features computed (not read back from the features file) since the service was created.
    int ComputedFeatures() const { return computed_.load(); }

private:
    struct Known {
        std::string imageFile;
        int64_t processedMs = 0;
    };

    QueryService(QueryServiceOptions options, VwsService& targets, SqliteDatabase db);
    void Route();
    void Query(const httplib::Request& req, httplib::Response& res);
    Result<std::shared_ptr<const recognition::Features>> FeaturesOf(const recognition::Recognizer& recognizer,
                                                                    const std::string& imageFile);
    void Work();

    QueryServiceOptions options_;
    VwsService& targets_;
    std::mutex dbMutex_;  // guards db_
    SqliteDatabase db_;

    std::mutex syncMutex_;  // one synchronisation at a time
    std::atomic<bool> dirty_{true};
    std::atomic<int> computed_{0};
    std::shared_mutex indexMutex_;                   // guards index_ and known_
    std::unique_ptr<recognition::TargetSet> index_;  // made with the recognizer, at the first synchronisation
    std::map<std::string, Known, std::less<>> known_;

    std::mutex workMutex_;
    std::condition_variable workSignal_;
    bool stopping_ = false;
    bool changed_ = false;  // a target changed since the worker last looked
    std::thread worker_;
    HttpServer http_;
};

}  // namespace arcon::local_services
