#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "local_services/file_store.h"
#include "local_services/form_fields.h"
#include "local_services/http_server.h"
#include "local_services/service_clock.h"
#include "local_services/sign_in_cache.h"
#include "local_services/sign_in_throttle.h"
#include "local_services/sqlite_database.h"

namespace arcon::local_services {

inline constexpr int kDefaultPasswordIterations = 100'000;

struct ContentServiceOptions {
    std::filesystem::path databaseFile;         // e.g. DIR/services/content.sqlite
    std::filesystem::path filesFolder;          // e.g. DIR/services/files
    std::shared_ptr<const ServiceClock> clock;  // null: the system clock
    std::chrono::milliseconds tokenLifetime = std::chrono::minutes(20);
    // PBKDF2-HMAC-SHA256 iterations for new password hashes (tests lower it to stay quick).
    int passwordIterations = kDefaultPasswordIterations;
    // The stored files; null: a store of its own in filesFolder.
    std::shared_ptr<FileStore> files;
    HttpLimits httpLimits;
};

// The content server: sign-in with tokens, target records, target files and target queries, as POSTed
// HTML forms (URL-encoded or multipart); also, read-only, a target file's bytes (for the viewer) and a paged
// listing of the records a login added.
class ContentService {
public:
    static Result<std::unique_ptr<ContentService>> Create(ContentServiceOptions options);
    ~ContentService();
    ContentService(const ContentService&) = delete;
    ContentService& operator=(const ContentService&) = delete;

    // Adds the user, or gives an existing one the new password. The password is kept only as a salted hash.
    Result<void> SetUser(std::string_view login, std::string_view password);
    Result<bool> HasUser(std::string_view login);

    Result<int> Start(int port = 0);
    Result<int> Start(const HttpListen& listen);
    void Stop();
    std::string BaseUrl() const { return http_.BaseUrl(); }
    HttpServer& http() { return http_; }

    // The stored files the records refer to, added to `hashes`.
    Result<void> CollectFiles(std::set<std::string, std::less<>>& hashes);
    Result<bool> RefersTo(std::string_view hash);

private:
    ContentService(ContentServiceOptions options, SqliteDatabase db);
    void Route();
    void SignIn(const httplib::Request& req, httplib::Response& res);
    void AddTarget(const httplib::Request& req, httplib::Response& res);
    void AddTargetFile(const httplib::Request& req, httplib::Response& res);
    void GetTarget(const httplib::Request& req, httplib::Response& res);
    void GetTargetFile(const httplib::Request& req, httplib::Response& res);
    void ListTargets(const httplib::Request& req, httplib::Response& res);
    // The login of a valid, unexpired token; empty when there is none.
    Result<std::string> TokenOwner(std::string_view token);
    // The form of a request signed in by its "token" field, and the token's login. None when the request
    // has been answered already: 400 for a form that cannot be read, 401 for a token that is missing,
    // unknown or expired, 500 when the tokens cannot be read.
    struct SignedRequest {
        FormFields form;
        std::string owner;
    };
    std::optional<SignedRequest> SignedForm(const httplib::Request& req, httplib::Response& res);
    int64_t NowMs() const;

    ContentServiceOptions options_;
    std::mutex mutex_;  // guards db_
    SqliteDatabase db_;
    std::shared_ptr<FileStore> files_;
    SignInThrottle signInThrottle_;
    SignInCache signInCache_;
    HttpServer http_;
};

}  // namespace arcon::local_services
