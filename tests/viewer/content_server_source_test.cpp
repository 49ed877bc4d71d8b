/*
 * Runs a real local content service for each test and reads published content back through the
 * viewer's source. The fixture signs in, uploads a target record and one content picture, and
 * keeps the ids the service returned. The tests wrap those ids in a Base64 package, as a
 * recognition match carries it, and pass it to ContentFromMatch with a source that talks to the
 * service over HTTP. One test follows a successful fetch, the other the ways a sign-in, a request
 * or a match can fail.
 */
#include "viewer/content_server_source.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "local_services/content_service.h"
#include "platform/crypto/crypto.h"
#include "platform/graphics/png_codec.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/target_id.h"
#include "server/token_cut.h"
#include "viewer/viewer_scenes.h"

namespace arcon::viewer {
namespace {

// OpenCV pictures here are BGR, so the channels are swapped before encoding. The byte span assumes
// rows without gaps, which holds for the matrix cvtColor allocates. A failed encoding gives an
// empty string.
std::string Png(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    auto png =
        graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3, graphics::RowOrder::TopFirst);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// An answer that does not parse gives -1, so a failed upload surfaces later, when a test asks for
// that id.
int32_t IdOf(const net::HttpExchange& answer) {
    auto id = server::targetId::CreateFromJSON(answer.text());
    return id ? id->id : -1;
}

class ContentServerSourceTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        dir_ = testing::UniqueTemporaryFolder("arcon_viewer_content_");
        local_services::ContentServiceOptions options;
        options.databaseFile = dir_ / "content.sqlite";
        options.filesFolder = dir_ / "files";
        options.passwordIterations = 10;
        auto service = local_services::ContentService::Create(options);
        ASSERT_TRUE(service) << service.error().message;
        service_ = std::move(*service);
        ASSERT_TRUE(service_->SetUser("maker", "secret"));
        ASSERT_TRUE(service_->Start(0));
        // The address is read only once the service has started.
        base_ = service_->BaseUrl();

        // A construction published the way the pipeline does it: the target record with its picture, then
        // the content pictures as target files.
        auto token = server::TokenCut::Cut(
            client_.SendBlocking(server::ContentServerRequests::SignIn(base_, "maker", "secret")).text());
        ASSERT_TRUE(token);
        target_ = testing::TexturedPicture({320, 240}, 3);
        server::TargetAddFields fields;
        fields.name = "poster";
        fields.image = server::FilePart{Png(target_), "overlayimage.png", "image/png"};
        fields.token = *token;
        // The record comes first because its id is needed to attach the content picture below.
        targetId_ = IdOf(client_.SendBlocking(server::ContentServerRequests::TargetAdd(base_, fields)));
        const server::FilePart single{Png(testing::Solid({40, 30}, {255, 0, 255})), "single.png",
                                      "image/png"};
        singleId_ = IdOf(client_.SendBlocking(
            server::ContentServerRequests::TargetFileAdd(base_, targetId_, &single, *token)));
    }
    // service_ is null if its creation failed in SetUp. The service stops before the folder
    // holding its database and files is removed.
    void TearDown() override {
        if (service_) service_->Stop();
        std::filesystem::remove_all(dir_);
    }

    // The id and name are fixed; the first test expects both back unchanged.
    QueryMatch Match(const std::string& packageJson) {
        return {"cloud1", "poster", crypto::Base64Encode(packageJson)};
    }

    std::filesystem::path dir_;
    std::unique_ptr<local_services::ContentService> service_;
    std::string base_;
    net::HttpClient client_;
    cv::Mat target_;
    int32_t targetId_ = 0;
    int32_t singleId_ = 0;
};

TEST_F(ContentServerSourceTest, FetchesTheTargetPictureAndContentPicturesWithPlaceholdersForMissingOnes) {
    ContentServerSource source(base_, "maker", "secret", client_);
    // 9999 is an id this fixture never received from an upload, so the second slide has no picture
    // to fetch.
    const std::string package = "{\"target_id\":" + std::to_string(targetId_) +
                                ",\"singlePicture\":true,\"singlePictureId\":" + std::to_string(singleId_) +
                                ",\"slideShow\":true,\"slideShowIdList\":[" + std::to_string(singleId_) +
                                ",9999]}";
    auto content = ContentFromMatch(Match(package), source);
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(content->targetId, "cloud1");
    EXPECT_EQ(content->targetName, "poster");
    ASSERT_EQ(content->targetPicture.size(), target_.size());
    // A largest difference of 0 means every pixel survived the PNG round trip, channel order
    // included.
    EXPECT_EQ(cv::norm(content->targetPicture, target_, cv::NORM_INF), 0);
    ASSERT_EQ(content->elements.size(), 2u);
    ASSERT_EQ(content->elements[0].pictures.size(), 1u);
    EXPECT_EQ(content->elements[0].pictures[0].size(), cv::Size(40, 30));
    ASSERT_EQ(content->elements[1].pictures.size(), 2u);
    EXPECT_FALSE(content->elements[1].pictures[0].empty());
    // The missing slide keeps its place as an empty picture, so the list still has two entries.
    EXPECT_TRUE(content->elements[1].pictures[1].empty());
}

TEST_F(ContentServerSourceTest, RefusalsAndUnusableMatchesAreClearErrors) {
    // The read-only request wants a token like the others.
    const net::HttpExchange anonymous =
        client_.SendBlocking(server::ContentServerRequests::TargetFileGet(base_, singleId_, ""));
    EXPECT_EQ(anonymous.statusCode(), 401);

    ContentServerSource wrong(base_, "maker", "not it", client_);
    auto refused = wrong.TargetPicture(targetId_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Refused);
    EXPECT_NE(refused.error().message.find("ARCON_CONTENT_PASSWORD"), std::string::npos);
    // The message names the setting to check but must not repeat the password that was tried.
    EXPECT_EQ(refused.error().message.find("not it"), std::string::npos);

    ContentServerSource source(base_, "maker", "secret", client_);
    struct Case {
        QueryMatch match;
        const char* says;
    };
    // The cases get progressively further: no metadata, undecodable metadata, decoded JSON that is
    // an array instead of an object, and a readable package whose target record does not exist.
    const Case cases[] = {
        {{"c", "n", std::nullopt}, "has no application metadata"},
        {{"c", "n", "*not base64*"}, "not Base64"},
        {Match("[1,2]"), "not a content package"},
        {Match("{\"target_id\":424242}"), "target record 424242"},
    };
    for (const Case& c : cases) {
        auto r = ContentFromMatch(c.match, source);
        ASSERT_FALSE(r) << c.says;
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    }
}

}  // namespace
}  // namespace arcon::viewer
