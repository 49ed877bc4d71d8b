/*
 * Drives the uploader against a scripted loopback server and checks the requests it sends, the
 * status label and the log. An upload is a sign-in followed by a registration that carries the
 * token, so the tests vary one answer at a time and see how far the sequence gets.
 */
#include "server/sample_audio_uploader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image_manager.h"
#include "platform/ui/label.h"
#include "server/recording_server.h"
#include "server/server_fixture.h"

namespace arcon::server {
namespace {

using testing::RecordingServer;

class SampleAudioUploaderTest : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto* manager = canvas().CreateChild("ImageManager")->AddComponent<media::ImageManager>();
        manager->errorText = canvas().CreateChild("Status")->AddComponent<ui::Label>();
        status_ = manager->errorText.Get();
        uploader_ = canvas().CreateChild("Uploader")->AddComponent<SampleAudioUploader>();
        ASSERT_TRUE(uploader_->SetServerAddress(server_.BaseUrl()).has_value());
        uploader_->SetCredentials("content-user", "content-pa55");
        // Registration succeeds by default, so when no such request is recorded the uploader
        // itself has stopped.
        server_.Script("/api/target-file/add", {{200, R"({"id":5})"}});
        driver_->RunFrame();
    }

    void Upload() {
        uploader_->MethodBoy();
        ASSERT_TRUE(Pump([&] { return uploader_->RunningTaskCount() == 0; }));
    }

    // Outlives the scene, because TearDown destroys the driver before the fixture's members go.
    RecordingServer server_;
    SampleAudioUploader* uploader_ = nullptr;
    ui::Label* status_ = nullptr;
};

TEST_F(SampleAudioUploaderTest, RegistersAFileWithTheTargetIdAndTheTokenOnly) {
    server_.Script("/sign/in", {{200, R"({"token":"tok9","result":"ok"})"}});
    Upload();
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/sign/in");
    EXPECT_EQ(requests[0].body, "login=content-user&password=content-pa55");
    EXPECT_EQ(requests[1].path, "/api/target-file/add");
    EXPECT_EQ(requests[1].contentType, "application/x-www-form-urlencoded");
    // The whole body is compared, so any additional field would fail the test.
    EXPECT_EQ(requests[1].body, "target_id=9999&token=tok9");
    EXPECT_EQ(status_->text, "Добавление контента на сервер");
    EXPECT_EQ(CountLog("Trying To Connect To Server"), 1);
    EXPECT_FALSE(LogMentions("tok9"));
    EXPECT_FALSE(LogMentions("content-pa55"));

    // A refusal of the registration reads the same.
    server_.Script("/api/target-file/add", {{401, R"({"result":"unauthorized"})"}});
    // Cleared so that the text can only come from the second upload. Its sign-in still works
    // because the single scripted answer repeats.
    status_->text.clear();
    Upload();
    EXPECT_EQ(status_->text, "Добавление контента на сервер");
}

TEST_F(SampleAudioUploaderTest, EndsBeforeTheRegistrationWhenTheSignInGivesNoToken) {
    // In turn: no token member, a refusal with an empty token, a body that is not JSON, and an
    // empty body.
    for (auto answer : std::vector<RecordingServer::Answer>{{200, R"({"result":"ok"})"},
                                                            {401, R"({"result":"error","token":""})"},
                                                            {200, "<html>maintenance</html>"},
                                                            {200, ""}}) {
        server_.Script("/sign/in", {answer});
        Upload();
        EXPECT_TRUE(server_.Requests("/api/target-file/add").empty()) << answer.body;
    }
    EXPECT_EQ(status_->text, "");
    // Requests add up over the loop, so 4 means one sign-in per answer and no retries.
    EXPECT_EQ(server_.Requests("/sign/in").size(), 4u);
}

}  // namespace
}  // namespace arcon::server
