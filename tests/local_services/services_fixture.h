#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "local_services/local_services.h"
#include "local_services/service_clock.h"
#include "platform/json/value.h"

namespace arcon::local_services::testing {

// 2024-03-15 12:00:00 UTC, a Friday.
inline const std::chrono::system_clock::time_point kStart =
    std::chrono::sys_days(std::chrono::year(2024) / 3 / 15) + std::chrono::hours(12);

// A request to the VWS service, signed as a client would sign it: HMAC-SHA1 under the secret key over
// verb, MD5 of the body, content type, date and path, one per line.
struct VwsRequest {
    std::string method = "GET";
    std::string path = "/summary";
    std::string body;
    std::string contentType;
    std::optional<std::string> date;  // default: the fixture clock, RFC 1123
    std::optional<std::string> accessKey;
    std::optional<std::string> secretKey;
    // Replaces the whole authorization header; an empty text leaves it out.
    std::optional<std::string> authorization;
    bool sendDate = true;
    // The body actually sent, when a test changes it after signing.
    std::optional<std::string> sentBody;
};

struct Answer {
    int status = 0;
    std::string body;
    json::Value json;
    std::string Code() const;
};

// Both services on free loopback ports in a fresh data folder, on a manual clock, with "processing"
// lasting 3 seconds and cheap password hashing.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void StartServices();
    void Restart();

    static std::string RfcDate(std::chrono::system_clock::time_point t);
    Answer Vws(const VwsRequest& request);
    Answer VwsGet(const std::string& path);
    Answer VwsSend(const std::string& method, const std::string& path, const std::string& jsonBody);
    // POSTs a target with the given picture; returns the answer.
    Answer AddTarget(const std::string& name, const std::string& imageBase64, bool active = true);

    Answer Content(const std::string& path, const httplib::Params& form);
    Answer ContentMultipart(const std::string& path, const httplib::MultipartFormDataItems& items);
    std::string SignIn();

    std::shared_ptr<ManualServiceClock> clock_ = std::make_shared<ManualServiceClock>(kStart);
    std::filesystem::path dataDir_;
    int rateLimit_ = 0;
    bool featuresAhead_ = true;
    std::unique_ptr<LocalServices> services_;
};

}  // namespace arcon::local_services::testing
