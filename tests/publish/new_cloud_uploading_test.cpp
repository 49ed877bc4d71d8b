#include "publish/new_cloud_uploading.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "content/content_constructor.h"
#include "platform/crypto/crypto.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "publish_fixture.h"

namespace arcon::publish::testing {
namespace {

class NewCloudUploadingTest : public PublishTest {
protected:
    void Start(const StandIn* vws = nullptr, const StandIn* content = nullptr) {
        driver = std::make_unique<headless::HeadlessDriver>();
        up = driver->canvas().CreateChild("Upload")->AddComponent<NewCloudUploading>();
        up->Configure(Settings(vws, content));
        auto picture = graphics::LoadPictureFile(Picture("target.png", 320, 240, 9));
        ASSERT_TRUE(picture);
        up->texture = *picture;
        driver->RunFrame();
    }
    void RunUntilIdle() {
        net::HttpClient& client = net::HttpClient::Shared();
        // The wait gives the HTTP client real time while a request is pending; the frames let the
        // tasks move on. The count bounds the loop, so a task that never ends fails the check
        // below instead of hanging the run.
        for (int i = 0; i < 100000 && up->RunningTaskCount() > 0; ++i) {
            if (client.pendingCount() > 0) client.Wait(std::chrono::milliseconds(10));
            driver->RunFrame();
        }
        ASSERT_EQ(up->RunningTaskCount(), 0);
    }

    NewCloudUploading* up = nullptr;
};

TEST_F(NewCloudUploadingTest, RepeatedCreateKeepsTheFirstTargetAndDeleteUsesIt) {
    StandIn vws(services->VwsUrl());
    Start(&vws);
    up->CallPostTarget();
    RunUntilIdle();
    const std::string first = up->target_id;
    ASSERT_EQ(first.size(), 32u) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(log.Count("JSON: TargetCreated"), 1);

    up->CallPostTarget();  // the same name again
    RunUntilIdle();
    EXPECT_EQ(up->target_id, first);
    EXPECT_EQ(log.Count("request error: "), 1);

    // A target is deleted once the service has processed it.
    fakeClock.Advance(std::chrono::seconds(10));
    // Both clocks start at kStart and move by the same ten seconds, so the publishing side and the
    // service keep agreeing on the time.
    serviceClock->Advance(std::chrono::seconds(10));
    up->CallDeleteTarget();
    RunUntilIdle();
    EXPECT_EQ(log.Count("returned resultSuccess"), 1) << ::testing::PrintToString(log.With("request error"));
    EXPECT_EQ(up->target_id, first);

    auto seen = vws.seen();
    // The refused second create was sent too: index 0 is the create, 1 the duplicate, 2 the
    // delete.
    ASSERT_EQ(seen.size(), 3u);
    // The create carries a JPEG and empty metadata; the delete names the created target.
    auto body = json::Parse(seen[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Find("name")->AsString(), NewCloudUploading::kTestTargetName);
    EXPECT_EQ(body->Find("application_metadata")->AsString(), "");
    auto jpeg = crypto::Base64Decode(body->Find("image")->AsString());
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(graphics::LooksLikeJpeg(*jpeg));
    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[2].path, "/targets/" + first);
    EXPECT_TRUE(seen[2].Header("Authorization").starts_with("VWS "));
    EXPECT_EQ(seen[2].Header("Content-Type"), "");

    // Deleting again: the service no longer holds it, which is only logged.
    up->CallDeleteTarget();
    RunUntilIdle();
    EXPECT_EQ(log.Count("request error: "), 2);
}

TEST_F(NewCloudUploadingTest, TargetAddProbeSendsThePictureAsBase64Text) {
    StandIn content(services->ContentUrl());
    Start(nullptr, &content);
    up->CallServerTest();
    RunUntilIdle();
    auto seen = content.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/api/target/add");
    EXPECT_TRUE(seen[1].Header("Content-Type").starts_with("application/x-www-form-urlencoded"));
    // Pins the order and text of the form fields up to image=; the picture data after it is not
    // compared.
    EXPECT_NE(seen[1].body.find("name=bar&target_id=foo&available_to=2019-12-10&city_id=1&size=5&image="),
              std::string::npos);
    // SetUp empties the shared package, so a positive id must come from this run.
    EXPECT_GT(content::ContentConstructor::contentPackage.target_id, 0);
    EXPECT_EQ(log.Count(std::to_string(content::ContentConstructor::contentPackage.target_id)), 1);
}

TEST_F(NewCloudUploadingTest, ImageProbeShowsTheFetchedPicture) {
    auto png = graphics::EncodeToPNG(*graphics::LoadPictureFile(Picture("fetched.png", 24, 12, 4)).value());
    ASSERT_TRUE(png);
    StandIn content;
    content.Answer("/sign/in", {200, R"({"result":"ok","token":"abc"})"});
    content.Answer("/api/target/get/111", {200, R"({"image":")" + crypto::Base64Encode(*png) + R"("})"});
    Start(nullptr, &content);
    up->footexture = std::make_shared<graphics::Texture>(4, 4);
    up->TestImage();
    RunUntilIdle();
    EXPECT_EQ(up->footexture->width(), 24);
    EXPECT_EQ(up->footexture->height(), 12);
    EXPECT_EQ(content.seen().size(), 2u);
    EXPECT_EQ(content.seen()[1].body, "token=abc");

    // A text that is not Base64 leaves the picture as it is.
    content.Answer("/api/target/get/111", {200, R"({"image":"%%%"})"});
    // The answer just set takes over for this path because Handle keeps the last match; the width
    // stays 24 from the first fetch.
    up->TestImage();
    RunUntilIdle();
    EXPECT_EQ(up->footexture->width(), 24);
}

}  // namespace
}  // namespace arcon::publish::testing
