#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "local_services/local_services.h"
#include "local_services/service_clock.h"
#include "platform/clock/clock.h"
#include "platform/engine/debug_log.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/headless/headless_driver.h"
#include "support/log_capture.h"

namespace arcon::publish::testing {

// 2024-03-15 12:00:00 UTC.
inline const std::chrono::system_clock::time_point kStart =
    std::chrono::sys_days(std::chrono::year(2024) / 3 / 15) + std::chrono::hours(12);

using LogCapture = test_support::LogCapture;

// A request as a stand-in server saw it.
struct SeenRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string Header(const std::string& name) const;
};

// A loopback HTTP server that records every request and answers it with a canned answer, or, without
// one, passes it on to another server and hands back that server's answer.
class StandIn {
public:
    struct Canned {
        int status = 200;
        std::string body;
        std::string method;  // empty: any
        int times = -1;      // how many requests it answers; -1: all, then the request is passed on
        std::vector<std::pair<std::string, std::string>> headers;

        Canned(int status = 200, std::string body = {}, std::string method = {}, int times = -1,
               std::vector<std::pair<std::string, std::string>> headers = {})
            : status(status),
              body(std::move(body)),
              method(std::move(method)),
              times(times),
              headers(std::move(headers)) {}
    };
    explicit StandIn(std::string forwardTo = {});
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Answers for a path (and method, when the answer names one); the latest set wins.
    void Answer(const std::string& path, Canned answer);
    std::vector<SeenRequest> seen() const;

private:
    void Handle(const httplib::Request& req, httplib::Response& res);

    std::string forwardTo_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::vector<std::pair<std::string, Canned>> answers_;
};

// PNG file of a detailed pattern (noise over a ramp), distinct per seed.
void WritePicture(const std::filesystem::path& file, int width, int height, uint32_t seed);

// The local services in a fresh data folder on a manual clock, the constructor screen on a headless
// driver with the headless gallery, the publish clock at kStart, and the status texts as they are set.
class PublishTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings for the local services, with the VWS requests going through `vws` when given.
    PublishSettings Settings(const StandIn* vws = nullptr, const StandIn* content = nullptr) const;
    void BuildScreen(const PublishSettings& settings);
    // Loads the construction (pictures in the test folder) into the screen.
    void Load(const layouts::Construction& construction);
    // Presses the publish control and runs until the publish has ended.
    void Publish();
    std::filesystem::path Picture(const std::string& name, int width, int height, uint32_t seed);
    // Rows of a table of the content server's database.
    int64_t ContentRows(const std::string& table);

    LogCapture log;  // outlives the engine
    std::vector<std::string> statuses;
    clock::FakeClock fakeClock{kStart};
    std::optional<clock::ScopedClock> scopedClock;
    std::shared_ptr<local_services::ManualServiceClock> serviceClock =
        std::make_shared<local_services::ManualServiceClock>(kStart);
    std::filesystem::path dir;
    std::unique_ptr<local_services::LocalServices> services;
    gallery::HeadlessGalleryPicker picker;
    std::unique_ptr<headless::HeadlessDriver> driver;
    layouts::ConstructorScreen screen;
    int listener = 0;
};

}  // namespace arcon::publish::testing
