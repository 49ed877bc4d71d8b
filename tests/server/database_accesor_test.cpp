/*
 * Runs the component that signs in to the content server, keeps the returned token and uses it to
 * fetch target records into labels, against a server with scripted answers. One sign-in starts a
 * chain that repeats on the wall clock, with growing waits after failures. Answers arrive
 * independently of simulated time, so the helpers note a counter, start the work and pump until
 * the counter rises. The address has to be set before signing in, and a query needs a token from
 * an earlier sign-in.
 */
#include "server/database_accesor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "server/recording_server.h"
#include "server/server_fixture.h"
#include "server/target_info.h"

namespace arcon::server {
namespace {

using testing::RecordingServer;

constexpr const char* kRecord =
    R"({"result":"ok","id":3,"name":"Театр","vuforia_target_id":"","city_id":1,"position":"","size":5,)"
    R"("image":"","available_to":"2019-12-10","created_at":"2024-03-15 12:00:00","updated_at":"2024-03-16 08:30:00",)"
    R"("customer_id":1})";

// The token is inserted without JSON escaping, so it must not contain quotes or backslashes.
std::string SignedIn(const std::string& token) { return R"({"result":"ok","token":")" + token + R"("})"; }

class DatabaseAccesorTest : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        server_.Script("/sign/in", {{200, SignedIn("tok1")}});
        server_.Script("/api/target/get/3", {{200, kRecord}});
        accesor_ = canvas().CreateChild("DatabaseAccesor")->AddComponent<DatabaseAccesor>();
        ASSERT_TRUE(accesor_->SetServerAddress(server_.BaseUrl()).has_value());
        info_ = AddTargetInfo();
        driver_->RunFrame();
    }

    void SignIn() {
        // Read before the call, so an answer that arrives quickly still counts as new.
        const int answered = accesor_->signInsAnswered();
        accesor_->ServerLogin("admin", "pa55word");
        ASSERT_TRUE(Pump([&] { return accesor_->signInsAnswered() > answered; }));
    }
    // Moves the wall clock on and lets the tasks whose wait is over run to their next wait.
    void PassRealtime(double seconds) {
        const int answered = accesor_->signInsAnswered();
        driver_->AdvanceRealtime(seconds);
        driver_->RunFrame();
        // If no wait has ended, no sign-in is under way and pumping for an answer would fail. If
        // one is, its answer must be in before the caller moves the clock again, because the next
        // wait starts from there. The counter rises for failed answers too.
        if (accesor_->signInPending()) {
            ASSERT_TRUE(Pump([&] { return accesor_->signInsAnswered() > answered; }));
        }
    }
    size_t SignIns() const { return server_.Requests("/sign/in").size(); }
    void Query(int id) {
        // This counter also rises when a query is refused before sending, so the helper works
        // without a token.
        const int finished = accesor_->queriesFinished();
        accesor_->ServerGetTargetInfo(info_, id);
        ASSERT_TRUE(Pump([&] { return accesor_->queriesFinished() > finished; }));
    }
    void SetLabels(const std::string& text) {
        info_->dateValue->text = info_->nameValue->text = info_->updateValue->text = text;
    }

    RecordingServer server_;
    DatabaseAccesor* accesor_ = nullptr;
    TargetInfo* info_ = nullptr;
};

TEST_F(DatabaseAccesorTest, SignsInAndShowsTheQueriedRecord) {
    EXPECT_EQ(DatabaseAccesor::instance.Get(), accesor_);
    SignIn();
    EXPECT_EQ(server_.Requests("/sign/in").at(0).body, "login=admin&password=pa55word");
    EXPECT_TRUE(accesor_->HasToken());
    Query(3);
    EXPECT_EQ(server_.Requests("/api/target/get/3").at(0).body, "token=tok1");
    EXPECT_EQ(info_->dateValue->text, "2024-03-15 12:00:00");
    EXPECT_EQ(info_->nameValue->text, "Театр");
    EXPECT_EQ(info_->updateValue->text, "2024-03-16 08:30:00");
    EXPECT_FALSE(accesor_->lastQueryError().has_value());
    // One sign-in and one query together write this line twice, while the next two texts appear
    // once each.
    EXPECT_EQ(CountLog("Trying To Connect To Server"), 2);
    EXPECT_EQ(CountLog("response code: 200"), 1);
    EXPECT_EQ(CountLog("error: "), 1);
    // Neither the token nor the password may reach the log.
    EXPECT_FALSE(LogMentions("tok1"));
    EXPECT_FALSE(LogMentions("pa55word"));
}

TEST_F(DatabaseAccesorTest, RefreshesEvery1140WallClockSecondsWhileTheGameClockIsPaused) {
    engine().SetTimeScale(0);
    SignIn();
    server_.Script("/sign/in", {{200, SignedIn("tok2")}});
    // One second short of the interval nothing is sent; the next second completes 1140 and
    // triggers the refresh.
    PassRealtime(1139);
    EXPECT_EQ(SignIns(), 1u);
    PassRealtime(1);
    EXPECT_EQ(SignIns(), 2u);
    PassRealtime(1140);
    EXPECT_EQ(SignIns(), 3u);
    // Game time has not moved, so the refreshes can only have come from the wall clock.
    EXPECT_EQ(engine().time(), 0);
    Query(3);
    EXPECT_EQ(server_.Requests("/api/target/get/3").at(0).body, "token=tok2");
}

TEST_F(DatabaseAccesorTest, ASecondServerLoginLeavesExactlyOneChain) {
    accesor_->ServerLogin("admin", "first");
    SignIn();
    EXPECT_EQ(accesor_->RunningTaskCount(), 1);
    // The first sign-in was on its way already; its answer is dropped with its task.
    ASSERT_TRUE(Pump([&] { return SignIns() == 2u; }));
    PassRealtime(1140);
    EXPECT_EQ(SignIns(), 3u);
    // The surviving chain repeats the credentials of the second call, not those of the first.
    EXPECT_EQ(server_.Requests("/sign/in").back().body, "login=admin&password=pa55word");
    EXPECT_EQ(accesor_->RunningTaskCount(), 1);
}

TEST_F(DatabaseAccesorTest, AFailedSignInKeepsTheTokenAndIsTriedAgainWithDoublingWaits) {
    SignIn();
    // An HTML error page, then a body that is no JSON, then no answer worth reading at all.
    server_.Script("/sign/in", {{502, "<html>Bad Gateway</html>"}, {200, "<html>maintenance</html>"}});
    PassRealtime(1140);
    ASSERT_EQ(SignIns(), 2u);
    ASSERT_TRUE(accesor_->lastSignInError().has_value());
    EXPECT_TRUE(accesor_->HasToken());
    // A failed refresh does not discard the old token, so queries go on working with it.
    Query(3);
    EXPECT_EQ(server_.Requests("/api/target/get/3").back().body, "token=tok1");

    // Two so far: the first sign-in and the refresh that failed.
    size_t expected = 2;
    // Waits start at 30 s and double up to 960; the next would be 1920 but is capped at the
    // regular 1140. Each is tested one second early and then exactly on time.
    for (double wait : {30, 60, 120, 240, 480, 960, 1140, 1140}) {
        PassRealtime(wait - 1);
        EXPECT_EQ(SignIns(), expected) << "early after a wait of " << wait;
        PassRealtime(1);
        EXPECT_EQ(SignIns(), ++expected) << "late after a wait of " << wait;
    }

    server_.Script("/sign/in", {{200, SignedIn("tok3")}});
    // The last attempt in the loop failed as well, so the capped wait has to pass before the new
    // answer is fetched.
    PassRealtime(1140);
    EXPECT_FALSE(accesor_->lastSignInError().has_value());
    // Back on the regular refresh.
    const size_t afterRecovery = SignIns();
    // A sign-in after 30 s would mean the failure waits were still in force; 30 and 1110 together
    // make the regular 1140.
    PassRealtime(30);
    EXPECT_EQ(SignIns(), afterRecovery);
    PassRealtime(1110);
    EXPECT_EQ(SignIns(), afterRecovery + 1);
}

TEST_F(DatabaseAccesorTest, NoQueryIsSentWithoutAToken) {
    Query(3);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(CountLog("No token"), 1);
    ASSERT_TRUE(accesor_->lastQueryError().has_value());
    EXPECT_EQ(accesor_->lastQueryError()->code, ErrorCode::Refused);
}

TEST_F(DatabaseAccesorTest, ARecordWithEmptyTextsEmptiesTheLabels) {
    SetLabels("old");
    // First straight from a default record, then through the server with an answer that has no
    // text fields. In both cases missing text must clear the label, so that values of an earlier
    // target do not linger.
    info_->InterpretTargetinfo(DatabaseAccesor::TovraTargetInfo{});
    EXPECT_EQ(info_->dateValue->text, "");
    EXPECT_EQ(info_->nameValue->text, "");
    EXPECT_EQ(info_->updateValue->text, "");

    SetLabels("old");
    SignIn();
    server_.Script("/api/target/get/3", {{200, R"({"result":"ok","id":3})"}});
    Query(3);
    EXPECT_EQ(info_->nameValue->text, "");
    EXPECT_EQ(info_->dateValue->text, "");
}

TEST_F(DatabaseAccesorTest, AnErrorOrUnreadableAnswerLeavesTheLabels) {
    SignIn();
    SetLabels("old");
    // Three kinds of failure: an error status with valid JSON, a success status with no JSON, and
    // JSON whose name is a number. The wrong type makes the whole record unreadable.
    for (auto answer : std::vector<RecordingServer::Answer>{
             {401, R"({"result":"unauthorized"})"}, {200, "<html>oops</html>"}, {200, R"({"name":17})"}}) {
        server_.Script("/api/target/get/3", {answer});
        Query(3);
        EXPECT_TRUE(accesor_->lastQueryError().has_value()) << answer.body;
        EXPECT_EQ(info_->nameValue->text, "old") << answer.body;
    }
}

TEST_F(DatabaseAccesorTest, NothingIsSentWithoutAnAcceptableAddress) {
    // A second component is used because the fixture's own already has an accepted address. With
    // its address refused, ServerLogin must not even start a task.
    auto* other = canvas().CreateChild("Other")->AddComponent<DatabaseAccesor>();
    EXPECT_FALSE(other->SetServerAddress("http://content.example.org").has_value());
    driver_->RunFrame();
    other->ServerLogin("admin", "pa55word");
    EXPECT_EQ(other->RunningTaskCount(), 0);
    EXPECT_EQ(CountLog("No content server address"), 1);
    EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace arcon::server
