#include "dashboard/vws_backend.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "local_services/local_services.h"
#include "platform/crypto/crypto.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/token_cut.h"

namespace arcon::dashboard {
namespace {

// The content server's listing names the cloud targets of the login's records, so a target's picture
// takes one listing and one record read, however many records come before it.
TEST(VwsBackendContentTest, FindsTheRecordThroughTheListingAndReadsOnlyThatRecord) {
    // The random suffix gives each run its own directory, so runs side by side do not share
    // records.
    const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                       ("arcon-backend-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    std::mutex mutex;
    std::vector<std::string> paths;
    local_services::LocalServicesOptions options;
    options.dataDir = data;
    options.passwordIterations = 1000;
    options.processingTime = std::chrono::milliseconds(0);
    // The callback holds references to the mutex and the list, which are declared before the
    // server and so outlive it.
    options.accessLog = [&](const local_services::HttpAccess& a) {
        std::lock_guard lock(mutex);
        paths.push_back(a.path);
    };
    auto started = local_services::LocalServices::Start(options);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    // The result holds a pointer to the server: the first star reaches the pointer, the second the
    // server, which the result keeps alive.
    auto& local = **started;
    const auto& c = local.credentials();
    auto signIn = net::HttpClient::Shared().SendBlocking(
        server::ContentServerRequests::SignIn(local.ContentUrl(), c.login, c.password));
    const std::string token = server::TokenCut::Cut(signIn.text()).value_or("");
    const std::string picture = "\x89PNG not really";
    // The wanted record comes last, behind r1 to r11, and the name is appended to each picture, so
    // bytes from a wrong record would not compare equal.
    for (int i = 1; i <= 12; ++i) {
        const std::string name = i == 12 ? "poster" : "r" + std::to_string(i);
        server::TargetAddFields fields{
            name, name, "2019-12-10", 1, 5, server::FilePart{picture + name, "overlayimage.png", "image/png"},
            1,    token};
        ASSERT_EQ(net::HttpClient::Shared()
                      .SendBlocking(server::ContentServerRequests::TargetAdd(local.ContentUrl(), fields))
                      .statusCode(),
                  200);
    }

    vws::VuforiaToolsConfiguration config;
    config.accessKey = c.accessKey;
    config.secretKey = c.secretKey;
    VwsBackend backend(local.VwsUrl(), config);
    backend.SetContentServices({local.ContentUrl(), c.login, c.password, {}});
    {
        // Drops what the set-up requests logged, so that they do not add to the counts below.
        std::lock_guard lock(mutex);
        paths.clear();
    }
    Result<std::string> found = backend.ContentPicture(std::string(32, 'a'), "poster");
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, picture + "poster");
    auto count = [&](std::string_view prefix) {
        std::lock_guard lock(mutex);
        return std::count_if(paths.begin(), paths.end(),
                             [&](const std::string& p) { return p.starts_with(prefix); });
    };
    // The server logs a request once its answer is written, which can be after the client has read it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // After 10 seconds the loop gives up, and the checks below report the missing request instead
    // of the test hanging.
    while (count("/api/target/get/") < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count("/api/target/list"), 1);
    EXPECT_EQ(count("/api/target/get/"), 1);
    local.Stop();
    // With an error code the removal reports a failure there instead of throwing, so leftover
    // files do not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

}  // namespace
}  // namespace arcon::dashboard
