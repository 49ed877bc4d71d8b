#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "integration/arcon_process.h"
#include "integration/fault_proxy.h"

namespace arcon::integration {
namespace {

namespace fs = std::filesystem;
using Fault = FaultProxy::Fault;
using namespace std::chrono_literals;

// Transfers that stall are cut after this many seconds without data.
constexpr int kLowSpeedSeconds = 2;
// No faulty publish may take longer than this (pictures, a sign-in and a stalled transfer).
constexpr auto kPublishBound = 25s;

std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// `arcon serve` behind one fault proxy per service; `arcon publish` of the example construction goes
// through the proxies with the served addresses and keys as settings.
class PublishFaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = FreshFolder("arcon-publish-faults");
        ASSERT_TRUE(PrepareSample(dir_));
        serve_ = new ServeProcess;
        ASSERT_TRUE(serve_->Start(dir_ / "served"));
        content_ = new FaultProxy(serve_->ContentPort());
        vws_ = new FaultProxy(serve_->VwsPort());
    }
    static void TearDownTestSuite() {
        delete content_;
        delete vws_;
        delete serve_;
        fs::remove_all(dir_);
    }
    void TearDown() override {
        content_->Resume();
        vws_->Resume();
    }

    static ArconRun Publish(const std::string& name) {
        const auto& p = serve_->printed();
        return RunArcon({"publish", "--verbose", "--name", name, "sample/poster.json"},
                        {{"ARCON_VWS_URL", vws_->Url()},
                         {"ARCON_VWS_ACCESS_KEY", p.at("VWS access key")},
                         {"ARCON_VWS_SECRET_KEY", p.at("VWS secret key")},
                         {"ARCON_CONTENT_URL", content_->Url()},
                         {"ARCON_CONTENT_LOGIN", p.at("content login")},
                         {"ARCON_CONTENT_PASSWORD", p.at("content password")},
                         {"ARCON_CONNECT_TIMEOUT", "2"},
                         {"ARCON_LOW_SPEED_TIME", std::to_string(kLowSpeedSeconds)}},
                        dir_, 60s);
    }

    // Whatever a fault did, the services' data folder holds no partial file and a sound database.
    static void ExpectDataFolderWhole() {
        int databases = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "served")) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << entry.path();
            if (entry.is_regular_file() && entry.path().extension() == ".sqlite") {
                // The server may be writing at this moment: wait for its lock instead of failing.
                const std::string check = "sqlite3 -cmd '.timeout 5000' '" + entry.path().string() +
                                          "' 'PRAGMA integrity_check' > '" + (dir_ / "check.txt").string() +
                                          "'";
                ASSERT_EQ(std::system(check.c_str()), 0);
                EXPECT_EQ(ReadFile(dir_ / "check.txt"), "ok\n") << entry.path();
                ++databases;
            }
        }
        EXPECT_EQ(databases, 3) << "the content, VWS and recognition features databases";
    }

    static void ExpectFailedWithin(const ArconRun& r, const std::string& what) {
        EXPECT_NE(r.status, 0) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.status, -1) << what << ": killed at the time limit";
        EXPECT_LT(r.took, kPublishBound) << what;
        EXPECT_FALSE(r.out.empty()) << what << ": no status line at all";
        EXPECT_EQ(LastLine(r.out).find("Успех"), std::string::npos) << what << "\n" << r.out;
        EXPECT_EQ(r.out.find("Успех"), std::string::npos) << what << "\n" << r.out;
    }

    static void ExpectPublishes(const std::string& name) {
        ArconRun r = Publish(name);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        // The last status, then the new target's id and name.
        EXPECT_NE(r.out.find("s  Успех\n"), std::string::npos) << name << "\n" << r.out;
        EXPECT_TRUE(r.out.ends_with("\t" + name + "\n")) << name << "\n" << r.out;
    }

    static inline fs::path dir_;
    static inline ServeProcess* serve_ = nullptr;
    static inline FaultProxy* content_ = nullptr;
    static inline FaultProxy* vws_ = nullptr;
};

struct FaultCase {
    const char* name;
    bool atVws;  // else at the content server
    Fault fault;
    const char* path;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PublishFaultTest : public PublishFaultsTest, public ::testing::WithParamInterface<FaultCase> {};

// A fault at the point of the publish where it hurts most; afterwards the service is back and the next
// publish goes through.
TEST_P(PublishFaultTest, EndsOnAFailureTextInTimeAndTheNextPublishSucceeds) {
    const FaultCase& c = GetParam();
    FaultProxy& proxy = c.atVws ? *vws_ : *content_;
    proxy.Arm(c.fault, c.path);
    ArconRun failed = Publish(std::string("Fault ") + c.name);
    EXPECT_TRUE(proxy.Fired()) << "the publish never got there\n" << failed.out;
    ExpectFailedWithin(failed, c.name);
    proxy.Resume();
    ExpectDataFolderWhole();
    ExpectPublishes(std::string("Back ") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PublishFaultTest,
    ::testing::Values(
        FaultCase{"ContentStoppedBeforeThePictureUpload", false, Fault::Stop, "/api/target-file/add"},
        FaultCase{"ContentAnswers500Html", false, Fault::Html500, "/api/target/add"},
        FaultCase{"ContentSlowerThanTheTimeout", false, Fault::Stall, "/sign/in"},
        FaultCase{"ContentClosesHalfWay", false, Fault::HalfAnswer, "/api/target/add"},
        FaultCase{"ContentAnswersTruncatedJson", false, Fault::TruncatedJson, "/api/target/add"},
        FaultCase{"ContentSignInAnswerTruncated", false, Fault::TruncatedJson, "/sign/in"},
        FaultCase{"VwsStoppedBeforeTheTargetIsCreated", true, Fault::Stop, "/targets"},
        FaultCase{"VwsAnswers500Html", true, Fault::Html500, "/targets"},
        FaultCase{"VwsSlowerThanTheTimeout", true, Fault::Stall, "/targets"},
        FaultCase{"VwsClosesHalfWay", true, Fault::HalfAnswer, "/targets"}),
    [](const auto& info) { return std::string(info.param.name); });

// The create-target answer is 201 with its JSON cut in half: nothing confirms the target, yet the publish
// would show its success text were the answer not read (result code and target id).
TEST_F(PublishFaultsTest, VwsCreateAnswerTruncatedJsonIsAFailure) {
    vws_->Arm(Fault::TruncatedJson, "/targets");
    ArconRun failed = Publish("Fault VwsAnswersTruncatedJson");
    EXPECT_TRUE(vws_->Fired());
    ExpectFailedWithin(failed, "VWS answers truncated JSON");
}

// The service process itself killed while a picture upload is under way: the publish ends on a failure
// text, the data folder is whole, and once the services run again the publish goes through.
TEST_F(PublishFaultsTest, ServicesKilledMidPublish) {
    content_->Arm(Fault::Stall, "/api/target-file/add");
    auto running = std::async(std::launch::async, [] { return Publish("Killed"); });
    for (int i = 0; i < 600 && !content_->Fired(); ++i) std::this_thread::sleep_for(50ms);  // waiting for it
    ASSERT_TRUE(content_->Fired());
    serve_->Kill();
    content_->Resume();
    ArconRun failed = running.get();
    ExpectFailedWithin(failed, "services killed");

    ExpectDataFolderWhole();
    ASSERT_TRUE(serve_->Start(dir_ / "served"));
    content_->SetUpstream(serve_->ContentPort());
    vws_->SetUpstream(serve_->VwsPort());
    ExpectPublishes("After the restart");
}

}  // namespace
}  // namespace arcon::integration
