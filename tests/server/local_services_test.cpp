/*
 * Runs the local services in the test process and checks them from three sides: a scene component
 * that signs in and queries, direct blocking HTTP requests, and the command-line program started
 * through a shell. Records and cloud targets are created over HTTP first, then read back through
 * the component's labels and summary or the command's printed output. Component calls finish only
 * while frames run, so the helpers note a counter, start the call and pump until the counter
 * grows. Service time and engine time are separate clocks, which lets a test expire a token on the
 * server without waking the client's refresh.
 */
#include "local_services/local_services.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/graphics/png_codec.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "platform/ui/label.h"
#include "server/content_server_requests.h"
#include "server/database_accesor.h"
#include "server/recording_server.h"
#include "server/server_fixture.h"
#include "server/target_id.h"
#include "server/target_info.h"
#include "server/token_cut.h"
#include "support/service_and_tool_clocks.h"
#include "vws/vws_fixture.h"

namespace arcon::server {
namespace {

// The local services on a fresh data folder with a content server clock that tests move, and a client
// scene against them.
class LocalServicesTest : public testing::EngineTest, protected test_support::ServiceAndToolClocks {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at once in separate folders. The
        // leading colons matter: inside arcon::server a plain testing means
        // arcon::server::testing, which hides gtest's namespace.
        folder_ = std::filesystem::temp_directory_path() /
                  ("arcon-server-it-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        local_services::LocalServicesOptions options;
        options.dataDir = folder_ / "data";
        // Sharing the fixture's clock is what lets a test age the services' tokens with Advance.
        options.clock = serviceClock_;
        options.processingTime = std::chrono::milliseconds(0);
        options.passwordIterations = 1000;
        auto started = local_services::LocalServices::Start(options);
        // A failure here ends SetUp and skips the test body, but gtest still runs TearDown, with
        // services_ still null.
        ASSERT_TRUE(started.has_value()) << started.error().message;
        services_ = std::move(*started);

        EngineTest::SetUp();
        accesor_ = canvas().CreateChild("DatabaseAccesor")->AddComponent<DatabaseAccesor>();
        // The address exists only once the services have started, so the scene has to be built
        // after them.
        ASSERT_TRUE(accesor_->SetServerAddress(services_->ContentUrl()).has_value());
        info_ = AddTargetInfo();
        driver_->RunFrame();
    }

    void TearDown() override {
        // The base class destroys the driver first, so the scene goes away while its server is
        // still up. The services then stop before their data folder is deleted.
        EngineTest::TearDown();
        if (services_) services_->Stop();
        std::filesystem::remove_all(folder_);
    }

    const local_services::ServiceCredentials& credentials() const { return services_->credentials(); }

    void SignIn() {
        // Taken before the request so that the wait ends on this sign-in's answer and not on an
        // earlier one: with 1 already answered, the pump runs until the count reaches 2.
        const int answered = accesor_->signInsAnswered();
        accesor_->ServerLogin(credentials().login, credentials().password);
        ASSERT_TRUE(Pump([&] { return accesor_->signInsAnswered() > answered; }));
        ASSERT_FALSE(accesor_->lastSignInError().has_value()) << accesor_->lastSignInError()->message;
    }

    // Waits for the query to finish, not to succeed; callers look at lastQueryError and the labels
    // themselves. A timeout fails the test but returns only from this helper.
    void Query(int id) {
        const int finished = accesor_->queriesFinished();
        accesor_->ServerGetTargetInfo(info_, id);
        ASSERT_TRUE(Pump([&] { return accesor_->queriesFinished() > finished; }));
    }

    // The publish pipeline's way: sign in and cut the token out of the answer.
    std::string CutToken() {
        // This is a sign-in of its own that needs no frames and does not go through accesor_, so
        // the component keeps whatever token it holds.
        auto answer = net::HttpClient::Shared().SendBlocking(ContentServerRequests::SignIn(
            services_->ContentUrl(), credentials().login, credentials().password));
        auto token = TokenCut::Cut(answer.text());
        EXPECT_TRUE(token.has_value());
        // ASSERT macros need a void function, so a failed cut is recorded by the EXPECT above and
        // the caller goes on with an empty token.
        return token.value_or("");
    }

    // Returns the new record's id, or 0 when the answer holds none. The cloud id is sent exactly
    // as given, which lets tests store an empty, malformed or name-like value.
    int AddTarget(const std::string& token, const std::string& name, const std::string& cloudId) {
        auto png =
            graphics::EncodeToPNG(*vws::testing::DetailedPicture(32, 3, graphics::TextureFormat::RGB24));
        EXPECT_TRUE(png.has_value());
        // The values are matched to the fields by position, so this list has to follow the
        // declaration order of TargetAddFields.
        TargetAddFields fields{
            name, cloudId, "2019-12-10",
            1,    5,       FilePart{std::string(png->begin(), png->end()), "overlayimage.png", "image/png"},
            1,    token};
        auto answer = net::HttpClient::Shared().SendBlocking(
            ContentServerRequests::TargetAdd(services_->ContentUrl(), fields));
        EXPECT_EQ(answer.statusCode(), 200);
        auto id = targetId::CreateFromJSON(answer.text());
        EXPECT_TRUE(id.has_value());
        return id ? id->id : 0;
    }

    // A cloud target of a detailed picture, created through a tool component on the scene.
    void UploadCloudTarget(const std::string& name, uint32_t seed, std::string& cloudId) {
        // The upload result comes straight back from the call, with no pumping, and the new
        // target's id is returned through cloudId. Callers wrap this helper in
        // ASSERT_NO_FATAL_FAILURE because its own ASSERT would not stop the test.
        auto* tools = canvas().CreateChild("VuforiaTools")->AddComponent<vws::VuforiaTools>();
        tools->SetUrl(services_->VwsUrl());
        tools->vtc.accessKey = credentials().accessKey;
        tools->vtc.secretKey = credentials().secretKey;
        driver_->RunFrame();
        auto uploaded = tools->UploadTarget(
            name, 1, *vws::testing::DetailedPicture(96, seed, graphics::TextureFormat::RGB24), true, "",
            cloudId);
        // Two things can go wrong: the call returns an error, or it succeeds with the value false.
        // The message tells them apart.
        ASSERT_TRUE(uploaded.has_value() && *uploaded) << (uploaded ? "false" : uploaded.error().message);
    }

    std::filesystem::path folder_;
    std::unique_ptr<local_services::LocalServices> services_;
    DatabaseAccesor* accesor_ = nullptr;
    TargetInfo* info_ = nullptr;
};

TEST_F(LocalServicesTest, SignInTargetAddFileAddAndTargetGet) {
    SignIn();
    EXPECT_TRUE(accesor_->HasToken());
    const std::string token = CutToken();
    const int id = AddTarget(token, "Афиша", "");
    ASSERT_GT(id, 0);

    // The explicit length is the full byte count: 1 for the escape, 3 for the letters PNG, 1 for
    // the space and 7 for the last word make 12.
    FilePart file{std::string("\x89PNG content", 12), "overlayimage1.png", "image/png"};
    auto added = net::HttpClient::Shared().SendBlocking(
        ContentServerRequests::TargetFileAdd(services_->ContentUrl(), id, &file, token));
    ASSERT_EQ(added.statusCode(), 200);
    auto fileId = targetId::CreateFromJSON(added.text());
    ASSERT_TRUE(fileId.has_value());
    EXPECT_GT(fileId->id, 0);

    Query(id);
    ASSERT_FALSE(accesor_->lastQueryError().has_value()) << accesor_->lastQueryError()->message;
    EXPECT_EQ(info_->nameValue->text, "Афиша");
    EXPECT_FALSE(info_->dateValue->text.empty());
    // The service clock is not moved between creating the record and reading it, so both dates
    // must read the same even though a file was added in between.
    EXPECT_EQ(info_->updateValue->text, info_->dateValue->text);
    EXPECT_FALSE(accesor_->lastTargetRecord()->image.empty());
    EXPECT_FALSE(LogMentions(token));
    EXPECT_FALSE(LogMentions(credentials().password));

    // An unknown record is no record.
    Query(id + 100);
    ASSERT_TRUE(accesor_->lastQueryError().has_value());
    // A failed query must leave the labels showing the last record that was found.
    EXPECT_EQ(info_->nameValue->text, "Афиша");
}

TEST_F(LocalServicesTest, AnExpiredTokenIsRefusedUntilTheRefreshSignsInAgain) {
    SignIn();
    const int id = AddTarget(CutToken(), "Театр", "");
    Query(id);
    ASSERT_EQ(info_->nameValue->text, "Театр");
    // Overwritten so that the record's name can reappear only if a later query really fills the
    // label.
    info_->nameValue->text = "old";

    // The server's tokens live 20 minutes; the wall clock of the client has not moved.
    serviceClock_->Advance(std::chrono::minutes(21));
    Query(id);
    ASSERT_TRUE(accesor_->lastQueryError().has_value());
    // The refusal has to surface as an HTTP error, and the label must keep its marker text.
    EXPECT_EQ(accesor_->lastQueryError()->code, ErrorCode::Http);
    EXPECT_EQ(info_->nameValue->text, "old");

    // Noted before the clock moves, because the refresh sign-in may go out in any frame after
    // that.
    const int answered = accesor_->signInsAnswered();
    // Moves only the engine's time. The frames run by Pump then carry the sign-in that replaces
    // the expired token.
    driver_->AdvanceRealtime(DatabaseAccesor::kRefreshSeconds);
    ASSERT_TRUE(Pump([&] { return accesor_->signInsAnswered() > answered; }));
    Query(id);
    EXPECT_FALSE(accesor_->lastQueryError().has_value());
    EXPECT_EQ(info_->nameValue->text, "Театр");
}

TEST_F(LocalServicesTest, TheCloudTargetSummaryOfARecord) {
    std::string cloudId;
    ASSERT_NO_FATAL_FAILURE(UploadCloudTarget("poster", 7, cloudId));

    SignIn();
    const std::string token = CutToken();
    const int withCloud = AddTarget(token, "poster", cloudId);
    const int withoutCloud = AddTarget(token, "plain", "");
    // An id with dots and a slash is stored like any other text; the check is expected when the
    // summary is asked for.
    const int badCloud = AddTarget(token, "odd", "../targets");

    auto summarize = [&](int id) {
        // Summaries count as queries too, so the same counter as in Query tells when one has
        // finished.
        const int finished = accesor_->queriesFinished();
        accesor_->VuforiaGetTargetSummary(id);
        ASSERT_TRUE(Pump([&] { return accesor_->queriesFinished() > finished; }));
    };
    summarize(withoutCloud);
    EXPECT_FALSE(accesor_->cloudTargetSummary().has_value());
    summarize(badCloud);
    // Exactly one line after two calls shows that the bad id was reported and that the record with
    // an empty id was not.
    EXPECT_EQ(CountLog("Bad cloud target id"), 1);
    EXPECT_FALSE(accesor_->cloudTargetSummary().has_value());
    // Runs last, so both empty results above are checked before any summary has been stored.
    summarize(withCloud);
    ASSERT_TRUE(accesor_->cloudTargetSummary().has_value());
    EXPECT_EQ(accesor_->cloudTargetSummary()->target_name, "poster");
}

// `arcon content target` with no content server configured: the embedded local one on the data folder.
TEST_F(LocalServicesTest, TheCommandPrintsTheRecordFromTheEmbeddedService) {
    std::string cloudId;
    ASSERT_NO_FATAL_FAILURE(UploadCloudTarget("poster", 5, cloudId));
    SignIn();
    const std::string token = CutToken();
    const int id = AddTarget(token, "Афиша", "");
    const int withCloud = AddTarget(token, "poster", cloudId);
    // A published record holds the cloud target's name where the id would be.
    const int byName = AddTarget(token, "poster", "poster");
    // The command starts its own service on the same data folder, so this one stops first. The
    // object stays alive because credentials() is read below, and TearDown will call Stop a second
    // time.
    services_->Stop();

    const std::string arcon = std::string(ARCON_BINARY_DIR) + "/src/app/arcon";
    const std::filesystem::path out = folder_ / "out.txt", err = folder_ / "err.txt";
    auto run = [&](const std::string& args) {
        // Unsetting the variables and pointing the configuration folder into the test's own keeps
        // the developer's settings from steering the command to another server.
        const std::string command =
            "env -u ARCON_CONTENT_URL -u ARCON_VWS_URL -u ARCON_VWS_ACCESS_KEY "
            "-u ARCON_VWS_SECRET_KEY XDG_CONFIG_HOME='" +
            (folder_ / "config").string() + "' '" + arcon + "' content --data '" +
            (folder_ / "data").string() + "' target " + args + " >'" + out.string() + "' 2>'" + err.string() +
            "'";
        int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives
        // as 256. A shell that did not exit normally gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Each run overwrites both output files, so this returns the latest run's text only; a missing
    // file reads as an empty string.
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };

    ASSERT_EQ(run(std::to_string(id)), 0) << read(err);
    const std::string printed = read(out);
    EXPECT_NE(printed.find("name: Афиша\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("created: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("updated: "), std::string::npos) << printed;
    const std::string said = read(err);
    EXPECT_NE(said.find("embedded local service"), std::string::npos) << said;
    // One line break means the notice about the embedded service is all that was written to the
    // error stream.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find(credentials().password), std::string::npos);

    EXPECT_EQ(run(std::to_string(id + 50)), 1);
    EXPECT_NE(read(err).find("no target record"), std::string::npos) << read(err);
    EXPECT_EQ(run("--vws " + std::to_string(id)), 0) << read(err);
    EXPECT_NE(read(out).find("cloud target: none\n"), std::string::npos) << read(out);
    // Asking for the cloud target as well must not add a second notice.
    const std::string saidWithVws = read(err);
    EXPECT_EQ(std::count(saidWithVws.begin(), saidWithVws.end(), '\n'), 1) << saidWithVws;
    ASSERT_EQ(run("--vws " + std::to_string(withCloud)), 0) << read(err);
    EXPECT_NE(read(out).find("updated: "), std::string::npos) << read(out);
    // Matching both lines as one string also checks that they are adjacent and in this order.
    EXPECT_NE(read(out).find("cloud target: " + cloudId + "\ncloud target name: poster\n"), std::string::npos)
        << read(out);

    ASSERT_EQ(run("--json --vws " + std::to_string(byName)), 0) << read(err);
    auto doc = json::Parse(read(out));
    ASSERT_TRUE(doc && doc->IsObject()) << read(out);
    // The record stores the text poster, so finding cloudId here proves that the command resolved
    // the name to the real target.
    EXPECT_EQ(doc->Find("cloud_target")->Find("target_id")->AsString(), cloudId);
    EXPECT_EQ(doc->Find("name")->AsString(), "poster");
}

// `arcon content list` against a running content server: each login sees its own records only; a server
// without the listing request gets one line saying so.
TEST_F(LocalServicesTest, TheListCommandShowsEachLoginItsOwnRecords) {
    ASSERT_TRUE(services_->content().SetUser("artist", "artist password").has_value());
    const std::string token = CutToken();
    const int first = AddTarget(token, "Афиша", "Афиша");
    const int second = AddTarget(token, "poster", "poster");
    auto artist = net::HttpClient::Shared().SendBlocking(
        ContentServerRequests::SignIn(services_->ContentUrl(), "artist", "artist password"));
    // If the cut failed, the empty token would make AddTarget's status check fail, so the error
    // does not pass unnoticed.
    AddTarget(TokenCut::Cut(artist.text()).value_or(""), "чужая", "");

    const std::string arcon = std::string(ARCON_BINARY_DIR) + "/src/app/arcon";
    const std::filesystem::path out = folder_ / "out.txt", err = folder_ / "err.txt";
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto run = [&](const std::string& url, const std::string& login, const std::string& password,
                   const std::string& args) {
        // Unlike the embedded case, the services keep running here, and the address and login
        // reach the command through its environment.
        const std::string command = "env -u ARCON_VWS_URL XDG_CONFIG_HOME='" + (folder_ / "config").string() +
                                    "' ARCON_CONTENT_URL='" + url + "' ARCON_CONTENT_LOGIN='" + login +
                                    "' ARCON_CONTENT_PASSWORD='" + password + "' '" + arcon +
                                    "' content list " + args + " >'" + out.string() + "' 2>'" + err.string() +
                                    "'";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    const std::string url = services_->ContentUrl();
    ASSERT_EQ(run(url, credentials().login, credentials().password, "--json"), 0) << read(err);
    auto doc = json::Parse(read(out));
    ASSERT_TRUE(doc && doc->Find("records") != nullptr) << read(out);
    const auto& records = doc->Find("records")->AsArray();
    // Three records exist, but the third belongs to artist, so this login must get 2, in the order
    // they were added.
    ASSERT_EQ(records.size(), 2u) << read(out);
    EXPECT_EQ(records[0].Find("id")->AsInt(), first);
    EXPECT_EQ(records[0].Find("name")->AsString(), "Афиша");
    EXPECT_EQ(records[0].Find("vuforia_target_id")->AsString(), "Афиша");
    EXPECT_FALSE(records[0].Find("created")->AsString().empty());
    EXPECT_EQ(records[1].Find("id")->AsInt(), second);
    EXPECT_EQ(read(err), "");

    ASSERT_EQ(run(url, "artist", "artist password", ""), 0) << read(err);
    EXPECT_EQ(read(out).find("Афиша"), std::string::npos) << read(out);
    // In the plain listing the name comes last in its row, after a tab.
    EXPECT_NE(read(out).find("\tчужая\n"), std::string::npos) << read(out);

    EXPECT_EQ(run(url, "artist", "wrong", ""), 1);
    EXPECT_NE(read(err).find("check ARCON_CONTENT_LOGIN and ARCON_CONTENT_PASSWORD"), std::string::npos)
        << read(err);
    EXPECT_EQ(read(out), "");

    // Only the sign-in path is scripted, so the command gets a token and then a 404 for its
    // listing request. It must turn that into one line of explanation and print nothing to
    // standard output, even with --json.
    testing::RecordingServer older;
    older.Script("/sign/in", {{200, R"({"result":"ok","token":"abc"})"}});
    EXPECT_EQ(run(older.BaseUrl(), "editor", "pw", "--json"), 1);
    const std::string said = read(err);
    EXPECT_NE(said.find("does not offer a listing"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(read(out), "");
}

}  // namespace
}  // namespace arcon::server
