/*
 * Checks how Load merges a JSON settings file with environment variables, and what it refuses. The
 * environment is passed in as a map, so the tests do not depend on the variables of the machine
 * they run on. The fixture gives each test its own folder, where WriteFile puts a settings file in
 * the place Load searches by default when XDG_CONFIG_HOME names that folder. Further tests cover
 * the address rules, the file mode required for secrets, error messages that must not repeat
 * secret values, and the text form of password hashes.
 */
#include "platform/settings/settings.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file_system.h"
#include "platform/settings/password_hash.h"

namespace arcon::settings {
namespace {

// Two different values of the same shape, so a mix-up of access and secret key shows in a
// comparison.
const std::string kAccess = "0123456789abcdef0123456789abcdef01234567";
const std::string kSecret = "fedcba9876543210fedcba9876543210fedcba98";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("arcon-settings-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an interrupted run could otherwise supply a
        // settings file to a test that expects none.
        std::filesystem::remove_all(root_);
        ASSERT_TRUE(fs::CreateFolders(root_ / "arcon"));
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // Replaces the file at the same path, so a test can call it repeatedly and keep using the
    // first returned path. The mode is set with chmod because the one given at creation would
    // depend on the umask. The default 0600 is what a file with secrets needs.
    std::filesystem::path WriteFile(const std::string& text, mode_t mode = 0600) {
        auto f = root_ / "arcon" / "settings.json";
        EXPECT_TRUE(fs::WriteText(f, text));
        EXPECT_EQ(::chmod(f.c_str(), mode), 0);
        return f;
    }
    std::filesystem::path root_;
};

TEST(DefaultDataFolderTest, XdgDataHomeThenHome) {
    EXPECT_EQ(DefaultDataFolder({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}), "/x/data/arcon");
    // A relative XDG_DATA_HOME is not a valid one.
    EXPECT_EQ(DefaultDataFolder({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}),
              "/home/u/.local/share/arcon");
    EXPECT_EQ(DefaultDataFolder({{"HOME", "/home/u"}}), "/home/u/.local/share/arcon");
    // With neither variable set the result is a relative path, which depends on the current
    // folder.
    EXPECT_EQ(DefaultDataFolder({}), "arcon-data");
}

TEST_F(SettingsTest, DefaultsWithoutFileOrEnvironment) {
    // XDG_CONFIG_HOME points to the fixture's folder, which holds no settings file in this test. A
    // missing file is no error as long as it was not asked for by name.
    auto s = Load({std::nullopt, {{"XDG_CONFIG_HOME", root_.string()}}});
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->dataFolder, "");  // the default folder is chosen by the command helpers
    EXPECT_EQ(s->VwsAddress(), "");
    EXPECT_EQ(s->VwqAddress(), "");
    EXPECT_EQ(s->connectTimeoutSeconds, 15);
    EXPECT_EQ(s->lowSpeedTimeSeconds, 60);
    // 64 << 20 is 67108864 bytes, or 64 MiB.
    EXPECT_EQ(s->maxAnswerBytes, 64 << 20);
    EXPECT_TRUE(s->file.empty());
}

TEST_F(SettingsTest, FileFromTheDefaultPlaceIsOverriddenByTheEnvironment) {
    auto file = WriteFile(R"({"vws_access_key":")" + kAccess + R"(","vws_secret_key":")" + kSecret +
                          R"(","content_url":"https://content.example/","admin_logins":["anna","boris"],)"
                          R"("data":"/srv/arcon","connect_timeout":5})");
    // The variables win over the file setting by setting. The list of logins replaces the file's
    // list and is not added to it, so anna and boris are gone. Blanks around the names and the
    // empty entry after the last comma are dropped.
    Environment env{{"XDG_CONFIG_HOME", root_.string()},
                    {"ARCON_DATA", "/var/arcon"},
                    {"ARCON_ADMIN_LOGINS", " vera , gleb,"},
                    {"ARCON_CONTENT_LOGIN", ""}};
    auto s = Load({std::nullopt, env});
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->file, file);
    EXPECT_EQ(s->vwsAccessKey, kAccess);
    // No address was set anywhere; having the server keys is what turns on the default one.
    EXPECT_EQ(s->VwsAddress(), "https://vws.vuforia.com");
    EXPECT_EQ(s->VwqAddress(), "") << "server keys alone do not make queries go out";
    // The slash at the end of the configured address is removed.
    EXPECT_EQ(s->contentUrl, "https://content.example");
    EXPECT_EQ(s->dataFolder, "/var/arcon");
    EXPECT_EQ(s->adminLogins, (std::vector<std::string>{"vera", "gleb"}));
    // Not overridden by a variable, so the file's value stays in place of the default 15.
    EXPECT_EQ(s->connectTimeoutSeconds, 5);

    // The two constants are swapped for the client pair, so reading the server keys by mistake
    // would fail the check below.
    env.emplace("ARCON_VWS_CLIENT_ACCESS_KEY", kSecret);
    env.emplace("ARCON_VWS_CLIENT_SECRET_KEY", kAccess);
    s = Load({std::nullopt, env});
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->vwsClientAccessKey, kSecret);
    EXPECT_EQ(s->VwqAddress(), "https://cloudreco.vuforia.com");
    // An explicit address takes the place of the default that the client keys bring. Plain http is
    // accepted here because the host is a loopback address.
    env.emplace("ARCON_VWQ_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(Load({std::nullopt, env})->VwqAddress(), "http://127.0.0.1:9");
    Environment home{{"HOME", root_.string()}};
    EXPECT_EQ(DefaultSettingsFile(home), root_ / ".config" / "arcon" / "settings.json");
}

TEST_F(SettingsTest, AddressesNeedHttpsOrLoopback) {
    // Apart from a final slash the address comes back as it was given, capitals and base path
    // included. The whole 127.x.x.x range counts as loopback, not just 127.0.0.1.
    const std::pair<const char*, const char*> good[] = {
        {"https://vws.example.com", "https://vws.example.com"},
        {"https://h.example:8443/base/", "https://h.example:8443/base"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.10.20.30/", "http://127.10.20.30"},
        {"HTTP://LocalHost:9", "HTTP://LocalHost:9"},
        {"http://[::1]:8080", "http://[::1]:8080"},
    };
    for (auto [in, out] : good) {
        auto a = ValidateAddress(in);
        ASSERT_TRUE(a) << in << ": " << a.error().message;
        EXPECT_EQ(*a, out);
    }
    for (const char* bad :
         {"http://example.com", "http://128.0.0.1", "http://127.0.0.1.evil.com", "http://localhost.evil.com",
          "ftp://x", "vws.example.com", "https://", "https://:80", "https://h:99999", "https://user:pw@h",
          "https://h/?q=1", "https://h x", "http://[::2]", "http://1270.0.0.1"})
        EXPECT_FALSE(ValidateAddress(bad)) << bad;
}

TEST_F(SettingsTest, BadSettingsAreOneLineErrorsNamingTheSettingWithoutSecrets) {
    // Has the wrong form for a key or a password hash, so it is refused, and is distinctive enough
    // to be searched for in the message.
    const std::string secretish = "not-a-key-but-secret-value";
    struct Case {
        Environment env;
        std::string named;
    };
    // Each case pairs an environment with the setting the message must name. When half of a key
    // pair is missing, that is the missing half and not the one that was given.
    const Case cases[] = {
        {{{"ARCON_VWS_URL", "http://vws.example.com"}}, "ARCON_VWS_URL"},
        {{{"ARCON_CONTENT_URL", "content.example"}}, "ARCON_CONTENT_URL"},
        {{{"ARCON_VWS_ACCESS_KEY", secretish}, {"ARCON_VWS_SECRET_KEY", kSecret}}, "ARCON_VWS_ACCESS_KEY"},
        {{{"ARCON_VWS_ACCESS_KEY", kAccess}, {"ARCON_VWS_SECRET_KEY", secretish}}, "ARCON_VWS_SECRET_KEY"},
        {{{"ARCON_VWS_ACCESS_KEY", kAccess}}, "ARCON_VWS_SECRET_KEY"},
        {{{"ARCON_VWQ_URL", "http://vwq.example.com"}}, "ARCON_VWQ_URL"},
        {{{"ARCON_VWS_CLIENT_ACCESS_KEY", secretish}, {"ARCON_VWS_CLIENT_SECRET_KEY", kSecret}},
         "ARCON_VWS_CLIENT_ACCESS_KEY"},
        {{{"ARCON_VWS_CLIENT_ACCESS_KEY", kAccess}}, "ARCON_VWS_CLIENT_SECRET_KEY"},
        {{{"ARCON_VWS_CLIENT_SECRET_KEY", kSecret}}, "ARCON_VWS_CLIENT_ACCESS_KEY"},
        {{{"ARCON_ADMIN_PASSWORD_HASH", secretish}}, "ARCON_ADMIN_PASSWORD_HASH"},
        {{{"ARCON_CONNECT_TIMEOUT", "soon"}}, "ARCON_CONNECT_TIMEOUT"},
        {{{"ARCON_MAX_ANSWER_BYTES", "0"}}, "ARCON_MAX_ANSWER_BYTES"},
        {{{"ARCON_CONTENT_PASSWORD", secretish + "\n"}}, "ARCON_CONTENT_PASSWORD"},
    };
    for (const auto& c : cases) {
        auto s = Load({std::filesystem::path(), c.env});
        ASSERT_FALSE(s) << c.named;
        const std::string& m = s.error().message;
        // The colon is part of the search, so a longer setting name that starts the same way does
        // not match.
        EXPECT_NE(m.find("setting " + c.named + ":"), std::string::npos) << m;
        // Matters most for the password case, whose value itself ends in a line break.
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        EXPECT_EQ(m.find(secretish), std::string::npos) << m;
        EXPECT_EQ(m.find(kSecret), std::string::npos) << m;
    }
}

TEST_F(SettingsTest, FileErrors) {
    // A file that was named explicitly must exist, unlike the one in the default place.
    auto missing = Load({root_ / "none.json", {}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("none.json"), std::string::npos);

    // The address is valid, so the unknown name is the one thing wrong. A misspelt setting is thus
    // reported and not silently ignored.
    auto file = WriteFile(R"({"vws_url":"https://x","colour":"red"})");
    auto unknown = Load({file, {}});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("unknown setting 'colour'"), std::string::npos);

    WriteFile(R"({"connect_timeout":"x"})");
    auto wrong = Load({file, {}});
    ASSERT_FALSE(wrong);
    // For a value from a file the message gives the name used in the file and the file's path, not
    // the name of the environment variable.
    EXPECT_NE(wrong.error().message.find("setting connect_timeout in " + file.string()), std::string::npos)
        << wrong.error().message;

    // Not JSON at all.
    WriteFile("fail");
    EXPECT_FALSE(Load({file, {}}));
}

TEST_F(SettingsTest, AFileWithASecretMustBeOwnerOnly) {
    auto file = WriteFile(R"({"content_password":"hunter2"})", 0644);
    auto s = Load({file, {}});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::Refused);
    // The message contains the command that solves the problem, with the path filled in.
    EXPECT_NE(s.error().message.find("chmod 600 " + file.string()), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find("hunter2"), std::string::npos);

    // Read access for the group alone is enough to refuse the file.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    EXPECT_FALSE(Load({file, {}}));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    auto ok = Load({file, {}});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->contentPassword, "hunter2");

    WriteFile(R"({"vws_client_secret_key":")" + kSecret + R"("})", 0644);
    EXPECT_FALSE(Load({file, {}})) << "client keys are secrets too";
    // Without secrets the file may be readable by others.
    WriteFile(R"({"data":"/srv"})", 0644);
    EXPECT_TRUE(Load({file, {}}));
}

// The text form joins scheme, iteration count, salt and hash with dollar signs. Verify can repeat
// the calculation from that text alone, which is why a hash must survive ToString and Parse.
TEST(PasswordHash, MakeVerifyAndTextForm) {
    PasswordHash h = PasswordHash::Make("correct horse", 1000);
    std::string text = h.ToString();
    EXPECT_TRUE(text.starts_with("pbkdf2-sha256$1000$")) << text;
    auto back = PasswordHash::Parse(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(back->Verify("correct horse"));
    EXPECT_FALSE(back->Verify("correct horsE"));
    EXPECT_FALSE(back->Verify(""));
    // Same password and same count, yet another text, because Make draws a new salt each time.
    EXPECT_NE(PasswordHash::Make("correct horse", 1000).ToString(), text) << "salt must differ";

    // A fixed hash: PBKDF2-HMAC-SHA256("password", "salt", 1, 32), the RFC 7914 style vector (120fb6cf...).
    auto fixed = PasswordHash::Parse("pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=");
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_TRUE(fixed->Verify("password"));

    // In order: nothing at all, a missing hash part, another scheme, zero iterations, a count that
    // is too large, broken base64 padding, and a hash of the wrong length.
    for (const char* bad :
         {"", "pbkdf2-sha256$1$c2FsdA==", "md5$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
          "pbkdf2-sha256$0$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
          "pbkdf2-sha256$99999999999$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
          "pbkdf2-sha256$1$c2FsdA=$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
          "pbkdf2-sha256$1$c2FsdA==$AAAA"})
        EXPECT_FALSE(PasswordHash::Parse(bad)) << bad;
}

}  // namespace
}  // namespace arcon::settings
