/*
 * Checks the image query client from the bytes it sends to the answers it reads. The first test
 * compares the multipart body and the text to sign with exact strings and needs no service. The
 * others start a local service in a temporary folder, add a target through the management client
 * with the server keys, and query with the separate client keys. Refusals and a stopped service
 * must come back as errors that carry a status or count as transport failures.
 */
#include "vws/vwq_client.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "local_services/local_services.h"
#include "platform/crypto/crypto.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "support/recognition_scenes.h"
#include "vws/vws_client.h"

namespace arcon::vws {
namespace {

std::string Encode(const char* ext, const cv::Mat& picture, int quality = 90) {
    std::vector<uint8_t> bytes;
    cv::imencode(ext, picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return std::string(bytes.begin(), bytes.end());
}

TEST(VwqQueryBodyTest, PartsAndTheSignedTextAreExact) {
    VwqQuery q;
    q.image = "\x89PNG....";
    // Only the image part is written while the other settings keep their defaults. The part's
    // content type follows the leading bytes of the image: \x89PNG gives image/png, and FF D8 FF
    // below gives image/jpeg.
    EXPECT_EQ(VwqQueryBody(q, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"image\"; filename=\"query\"\r\nContent-Type: "
              "image/png\r\n\r\n\x89PNG....\r\n--B--\r\n");
    q.image = "\xFF\xD8\xFF";
    q.maxResults = 7;
    q.targetData = TargetDataMode::All;
    EXPECT_EQ(VwqQueryBody(q, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"image\"; filename=\"query\"\r\nContent-Type: "
              "image/jpeg\r\n\r\n\xFF\xD8\xFF\r\n--B\r\nContent-Disposition: form-data; "
              "name=\"max_num_results\"\r\n\r\n7\r\n--B\r\nContent-Disposition: form-data; "
              "name=\"include_target_data\"\r\n\r\nall\r\n--B--\r\n");
    // MD5 of "abc" is the published vector; the type line carries no boundary.
    EXPECT_EQ(VwqStringToSign("abc", "Tue, 10 Dec 2019 08:05:09 GMT"),
              "POST\n900150983cd24fb0d6963f7d28e17f72\nmultipart/form-data\nTue, 10 Dec 2019 08:05:09 "
              "GMT\n/v1/query");
}

// Gives each test its own service, data folder and query endpoint.
class VwqClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Six random bytes make a suffix of 12 hex digits, so test runs side by side do not share
        // a folder.
        dir_ =
            std::filesystem::temp_directory_path() / ("arcon-vwq-" + crypto::ToHex(crypto::RandomBytes(6)));
        local_services::LocalServicesOptions options;
        options.dataDir = dir_;
        // With no processing time a new target can be queried right after it is created, without a
        // wait.
        options.processingTime = std::chrono::milliseconds(0);
        options.passwordIterations = 1000;
        auto started = local_services::LocalServices::Start(options);
        ASSERT_TRUE(started) << started.error().message;
        services_ = std::move(*started);
        const auto& c = services_->credentials();
        endpoint_ = {services_->QueryUrl(), c.clientAccessKey, c.clientSecretKey};
    }
    void TearDown() override {
        // The service goes first, so that it no longer uses the folder when the folder is removed.
        services_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::unique_ptr<local_services::LocalServices> services_;
    VwqEndpoint endpoint_;
};

TEST_F(VwqClientTest, FindsATargetAndReadsItsData) {
    const cv::Mat poster = arcon::testing::DrawPoster(77, cv::Size(320, 240));
    VwsClient vws(
        {services_->VwsUrl(), services_->credentials().accessKey, services_->credentials().secretKey});
    CreateTargetBody body;
    body.name = "plakat";
    body.width = 1;
    body.image = crypto::Base64Encode(Encode(".png", poster));
    body.application_metadata = crypto::Base64Encode(std::string_view("{}"));
    auto created = vws.CreateTarget(body);
    ASSERT_TRUE(created) << created.error().message;

    arcon::testing::PhotoConditions conditions;
    conditions.maxTiltDegrees = 30;
    conditions.minCoverage = 0.6;
    // The photo shows the poster tilted in front of clutter, so a match needs recognition of the
    // picture and not equal bytes.
    auto photo =
        arcon::testing::TakePhoto(poster, arcon::testing::DrawClutter(5, cv::Size(640, 480)), 5, conditions);
    VwqClient client(endpoint_);
    VwqQuery q;
    q.image = std::string(photo.jpeg.begin(), photo.jpeg.end());
    auto answer = client.Query(q);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->results.size(), 1u) << answer->text;
    EXPECT_EQ(answer->results[0].targetId, created->target_id);
    ASSERT_TRUE(answer->results[0].data);
    EXPECT_EQ(answer->results[0].data->name, "plakat");
    EXPECT_EQ(answer->results[0].data->metadataBase64, body.application_metadata);
    EXPECT_EQ(answer->queryId.size(), 32u);

    // Mode None must still find the target but leave its data empty, where the default above
    // filled it in.
    q.targetData = TargetDataMode::None;
    answer = client.Query(q);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->results.size(), 1u);
    EXPECT_FALSE(answer->results[0].data);
}

TEST_F(VwqClientTest, RefusalsNameTheCauseAndWhatToCheck) {
    // One refusal: the endpoint and image to send, the status expected, and a piece of text that
    // the message must contain.
    struct Case {
        const char* what;
        VwqEndpoint endpoint;
        std::string image;
        long status;
        const char* inMessage;
    };
    const std::string jpeg = Encode(".jpg", arcon::testing::DrawPoster(1, cv::Size(64, 48)));
    // The large image is a valid JPEG followed by 600 * 1024 = 614400 zero bytes, so its leading
    // bytes still mark it as a JPEG and its size is what gets it refused.
    const Case cases[] = {
        {"wrong secret",
         {endpoint_.url, endpoint_.clientAccessKey, std::string(40, '0')},
         jpeg,
         401,
         "ARCON_VWS_CLIENT_SECRET_KEY"},
        {"not a picture", endpoint_, "plain text", 422, "must be a JPEG or PNG"},
        {"too large", endpoint_, jpeg + std::string(size_t{600} << 10, '\0'), 413, "2.1 megapixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VwqQuery q;
        q.image = c.image;
        auto answer = VwqClient(c.endpoint).Query(q);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().httpStatus, c.status);
        EXPECT_NE(answer.error().message.find(c.inMessage), std::string::npos) << answer.error().message;
    }
    // Stopping the service leaves endpoint_ pointing at a port where nothing answers, so the error
    // must be a transport one and not an HTTP status.
    services_->Stop();
    VwqQuery q;
    q.image = jpeg;
    auto down = VwqClient(endpoint_).Query(q);
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().IsTransport()) << down.error().message;
}

}  // namespace
}  // namespace arcon::vws
