#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/arcon_process.h"
#include "integration/fault_proxy.h"

namespace arcon::integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Values that occur nowhere else, so that any trace of them is found by a plain search.
constexpr const char* kAccessKey = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e7ac01";
constexpr const char* kSecretKey = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec2";
constexpr const char* kLogin = "probe-user";
constexpr const char* kPassword = "Pr0be-Passw0rd-4c6e";

// `arcon serve` with known keys and password; every `arcon vws` command and the example publish run
// against it (the content server behind a pass-through proxy that sees the tokens it hands out), all of
// them with the debug log on. None of the secrets may turn up in what they print or leave behind.
class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = FreshFolder("arcon-secrets");
        ASSERT_TRUE(PrepareSample(dir_));
        SeedCredentials(dir_ / "served", kAccessKey, kSecretKey, kLogin, kPassword);
        ASSERT_TRUE(serve_.Start(dir_ / "served"));
        ASSERT_EQ(serve_.printed().at("VWS access key"), kAccessKey);
        content_ = std::make_unique<FaultProxy>(serve_.ContentPort());
        env_ = {{"ARCON_VWS_URL", serve_.printed().at("VWS service")},
                {"ARCON_VWS_ACCESS_KEY", kAccessKey},
                {"ARCON_VWS_SECRET_KEY", kSecretKey},
                {"ARCON_CONTENT_URL", content_->Url()},
                {"ARCON_CONTENT_LOGIN", kLogin},
                {"ARCON_CONTENT_PASSWORD", kPassword},
                {"ARCON_DATA", (dir_ / "tool").string()}};
    }
    void TearDown() override {
        content_.reset();
        serve_.Stop();
        fs::remove_all(dir_);
    }

    ArconRun Run(std::vector<std::string> args) {
        ArconRun r = RunArcon(args, env_, dir_, 60s);
        std::string line;
        for (const auto& a : args) line += a + " ";
        runs_.push_back({line, r});
        return r;
    }
    ArconRun Vws(std::vector<std::string> args) {
        args.insert(args.begin(), {"vws", "--verbose"});
        return Run(std::move(args));
    }

    // The tokens the content server handed out during the runs.
    std::vector<std::string> Tokens() const {
        std::vector<std::string> tokens;
        for (const std::string& answer : content_->Answers()) {
            constexpr std::string_view kMarker = "\"token\":\"";
            size_t at = answer.find(kMarker);
            if (at == std::string::npos) continue;
            at += kMarker.size();
            std::string token = answer.substr(at, answer.find('"', at) - at);
            if (!token.empty()) tokens.push_back(token);
        }
        return tokens;
    }

    fs::path dir_;
    ServeProcess serve_;
    std::unique_ptr<FaultProxy> content_;
    Environment env_;
    std::vector<std::pair<std::string, ArconRun>> runs_;
};

TEST_F(SecretsTest, NoKeyPasswordOrTokenInOutputsLogsOrFiles) {
    const std::string picture = (dir_ / "sample/pictures/target.png").string();

    ArconRun published = Run({"publish", "--verbose", "--name", "Secret probe", "sample/poster.json"});
    ASSERT_EQ(published.status, 0) << published.out << published.err;
    EXPECT_NE(published.err.find("log: "), std::string::npos) << "the debug log is not in stderr";

    EXPECT_EQ(Vws({"summary"}).status, 0);
    ArconRun added = Vws({"add", "--name", "Secret probe 2", "--image", picture});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.find('\n'));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Vws({"list"}).status, 0);
    EXPECT_EQ(Vws({"wait", id, "--timeout", "30"}).status, 0);
    EXPECT_EQ(Vws({"target", id}).status, 0);
    EXPECT_EQ(Vws({"target-summary", id}).status, 0);
    EXPECT_EQ(Vws({"duplicates", id}).status, 0);
    EXPECT_EQ(Vws({"update", id, "--name", "Secret probe 3"}).status, 0);
    EXPECT_EQ(Vws({"stats", "save", "--refresh"}).status, 0);
    EXPECT_EQ(Vws({"stats", "export"}).status, 0);
    EXPECT_EQ(Vws({"test-upload", "Secret probe test", "--image", picture, "--timeout", "30"}).status, 0);
    EXPECT_EQ(Vws({"config", "--wide-mode", "true"}).status, 0);
    EXPECT_EQ(Vws({"delete", "--yes", id}).status, 0);
    for (const auto& [line, r] : runs_) EXPECT_NE(r.status, -1) << line << " ran past its time limit";

    const std::vector<std::string> tokens = Tokens();
    ASSERT_FALSE(tokens.empty()) << "the publish signed in without a token";
    std::vector<std::pair<std::string, std::string>> secrets = {
        {"access key", kAccessKey}, {"secret key", kSecretKey}, {"password", kPassword}};
    for (const std::string& t : tokens) secrets.push_back({"token", t});

    for (const auto& [line, r] : runs_) {
        for (const auto& [what, value] : secrets) {
            EXPECT_EQ(r.out.find(value), std::string::npos) << "the " << what << " in the output of " << line;
            EXPECT_EQ(r.err.find(value), std::string::npos)
                << "the " << what << " in the log/stderr of " << line;
        }
    }
    // The tool's data file, save file and CSV files, and anything else the commands wrote.
    const fs::path data = dir_ / "tool";
    ASSERT_TRUE(fs::exists(data / "VuforiaToolsConfiguration.json"));
    size_t csvFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        if (!entry.is_regular_file()) continue;
        const fs::path& file = entry.path();
        const std::string relative = fs::relative(file, dir_).string();
        // The services keep their own keys and the user's password hash; that is where they belong.
        if (relative.starts_with("served/")) continue;
        if (file.extension() == ".csv") ++csvFiles;
        const std::string text = ReadFile(file);
        for (const auto& [what, value] : secrets)
            EXPECT_EQ(text.find(value), std::string::npos) << "the " << what << " in " << relative;
    }
    EXPECT_EQ(csvFiles, 2u);
}

}  // namespace
}  // namespace arcon::integration
