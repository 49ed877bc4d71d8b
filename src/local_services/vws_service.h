#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "local_services/file_store.h"
#include "local_services/http_server.h"
#include "local_services/rate_limiter.h"
#include "local_services/service_clock.h"
#include "local_services/sqlite_database.h"

namespace arcon::local_services {

struct VwsServiceOptions {
    std::filesystem::path databaseFile;  // e.g. DIR/services/vws.sqlite
    std::filesystem::path filesFolder;   // e.g. DIR/services/files
    std::string databaseName = "arcon-local";
    std::string accessKey;  // the database's server keys
    std::string secretKey;
    std::shared_ptr<const ServiceClock> clock;  // null: the system clock
    // How long a new or updated target stays "processing".
    std::chrono::milliseconds processingTime{3000};
    // Signed requests allowed per second and access key before 429, and requests failing
    // authentication per second and client address; 0 turns both limits off.
    int maxRequestsPerSecond = 0;
    // The stored pictures; null: a store of its own in filesFolder.
    std::shared_ptr<FileStore> files;
    // Called, outside any lock of the service, with a picture that a deleted or changed target no
    // longer uses, so that the owner of the store can remove it once nothing else refers to it.
    std::function<void(const std::string& hash)> fileReleased;
    HttpLimits httpLimits;
};

// A VWS-compatible target database over HTTP on loopback: signed target operations, summaries and
// duplicates. Recognitions are counted by the query service.
class VwsService {
public:
    static Result<std::unique_ptr<VwsService>> Create(VwsServiceOptions options);
    ~VwsService();
    VwsService(const VwsService&) = delete;
    VwsService& operator=(const VwsService&) = delete;

    // Listens on 127.0.0.1:port (0: a free port); returns the bound port.
    Result<int> Start(int port = 0);
    Result<int> Start(const HttpListen& listen);
    // Finishes the requests under way, then stops listening.
    void Stop();
    std::string BaseUrl() const { return http_.BaseUrl(); }
    HttpServer& http() { return http_; }

    // The stored pictures the targets refer to, added to `hashes`.
    Result<void> CollectFiles(std::set<std::string, std::less<>>& hashes);
    Result<bool> RefersTo(std::string_view hash);

    // What the query service reads of the targets. Times in Unix milliseconds.
    struct QueryTarget {
        std::string id;
        std::string imageFile;  // the picture's hash in the file store
        bool active = true;
        bool flat = false;        // a picture without detail: its status becomes "failed"
        int64_t processedMs = 0;  // "processing" until then
    };
    struct TargetData {
        std::string name;
        int64_t uploadMs = 0;
        std::optional<std::vector<uint8_t>> metadata;
    };
    Result<std::vector<QueryTarget>> QueryTargets();
    // Counts one recognition of the target now and returns what a query answer shows of it; nothing
    // when the target is gone.
    Result<std::optional<TargetData>> CountRecognition(const std::string& id);
    // Called after every change to the targets (added, updated, deleted), outside any lock.
    void SetChangeListener(std::function<void()> listener);
    const FileStore& files() const { return *files_; }
    int64_t NowMs() const;

private:
    struct Refusal;
    struct TargetRow;
    struct TargetBody;

    VwsService(VwsServiceOptions options, SqliteDatabase db);
    void Route();
    void Handle(const httplib::Request& req, httplib::Response& res,
                void (VwsService::*handler)(const httplib::Request&, httplib::Response&, const std::string&));

    void PostTarget(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void ListTargets(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void GetTarget(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void PutTarget(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void UpdateTarget(const httplib::Request& req, httplib::Response& res, const std::string& id,
                      TargetBody& body, std::optional<std::string>& released);
    void DeleteTarget(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void DatabaseSummary(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void TargetSummary(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void Duplicates(const httplib::Request& req, httplib::Response& res, const std::string& id);

    // Null when the request is signed by the database's keys.
    std::optional<Refusal> Authenticate(const httplib::Request& req) const;
    void Release(const std::string& hash);
    Result<std::optional<TargetRow>> FindTarget(const std::string& id);
    std::string StatusOf(const TargetRow& row, int64_t nowMs) const;
    void NotifyChange();

    VwsServiceOptions options_;
    std::mutex mutex_;  // guards db_
    SqliteDatabase db_;
    std::shared_ptr<FileStore> files_;
    RateLimiter keyLimiter_;
    RateLimiter addressLimiter_;
    HttpServer http_;
    std::mutex listenerMutex_;
    std::function<void()> changeListener_;
};

}  // namespace arcon::local_services
