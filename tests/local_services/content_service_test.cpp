/*
 * Exercises the local content service over HTTP: signing in, target and file records, the listing,
 * malformed forms, restarts and file modes. Requests go through helpers that give back the status,
 * the body and the parsed JSON, and a token from signing in travels as an ordinary form field.
 * Waits and expiry are reached by advancing the fixture's clock, so they take no real time. Some
 * tests also look at the data folder directly, and those that stop the services do so by resetting
 * services_ before they change what is on disk.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "local_services/file_store.h"
#include "local_services/services_fixture.h"
#include "local_services/test_pictures.h"
#include "platform/crypto/crypto.h"

namespace arcon::local_services::testing {
namespace {

using namespace std::chrono_literals;

class ContentServiceTest : public ServicesTest {
protected:
    // The folder of uploaded contents, read directly to check names and modes that no answer
    // reports.
    std::filesystem::path Files() const { return dataDir_ / "services" / "files"; }
};

// Capital letters fail. An empty string passes, so the caller checks the length separately.
bool IsLowerHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST_F(ContentServiceTest, SignInAnswersTheTokenLastAndRefusesWrongCredentials) {
    const auto& c = services_->credentials();
    Answer ok = Content("/sign/in", {{"login", c.login}, {"password", c.password}});
    ASSERT_EQ(ok.status, 200);
    const std::string prefix = R"({"result":"ok","token":")";
    ASSERT_TRUE(ok.body.starts_with(prefix)) << ok.body;
    ASSERT_TRUE(ok.body.ends_with("\"}")) << ok.body;
    // Cuts off the 24 characters of the prefix and the closing quote and brace: a body of 90
    // characters leaves 64.
    const std::string token = ok.body.substr(prefix.size(), ok.body.size() - prefix.size() - 2);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(IsLowerHex(token));
    // Signing in again has to give a new token, not repeat the one already issued.
    EXPECT_NE(SignIn(), token);

    // A wrong password, an unknown login, an empty password and an empty form get the same answer,
    // so it does not tell whether a login exists. Two of them name the known login, too few
    // failures to start the wait tested below.
    const httplib::Params wrong[] = {{{"login", c.login}, {"password", c.password + "x"}},
                                     {{"login", "nobody"}, {"password", c.password}},
                                     {{"login", c.login}, {"password", ""}},
                                     {}};
    for (const auto& form : wrong) {
        Answer refused = Content("/sign/in", form);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.body, R"({"result":"error","token":""})");
    }
}

TEST_F(ContentServiceTest, RepeatedFailedSignInsWaitLongerAndLongerForKnownAndUnknownLogins) {
    const auto& c = services_->credentials();
    // Both logins go through the same steps, since a wait for known logins alone would show which
    // ones exist. The failures are counted per login: the second starts again with five answers of
    // 401.
    for (const std::string& login : {c.login, std::string("nobody")}) {
        const httplib::Params wrong{{"login", login}, {"password", "guess"}};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Content("/sign/in", wrong).status, 401) << login << " " << i;
        // The fifth failure asks for 1 s, the sixth for 2 s.
        EXPECT_EQ(Content("/sign/in", wrong).status, 429) << login;
        // The attempt refused with 429 is not counted as a failure. If it were, the wait would
        // already have grown to 2 s and the next attempt, 1 s later, would not be heard.
        clock_->Advance(1s);
        EXPECT_EQ(Content("/sign/in", wrong).status, 401) << login;
        // Half of the 2 s asked for by the sixth failure, so the next attempt is still refused.
        clock_->Advance(1s);
        Answer waiting = Content("/sign/in", wrong);
        EXPECT_EQ(waiting.status, 429) << login;
        EXPECT_EQ(waiting.json.Find("result")->AsString(), "error");
        // Completes the 2 s, so that the next attempt for this login is heard.
        clock_->Advance(1s);
    }
    // The right password after the wait is heard, and clears the count.
    EXPECT_EQ(Content("/sign/in", {{"login", c.login}, {"password", c.password}}).status, 200);
    EXPECT_EQ(Content("/sign/in", {{"login", c.login}, {"password", "guess"}}).status, 401);
    // Another login from the same address is not held up.
    EXPECT_EQ(Content("/sign/in", {{"login", "other"}, {"password", "guess"}}).status, 401);
}

TEST_F(ContentServiceTest, ASignInRepeatedWithTheRightPasswordStillRefusesWrongAndChangedOnes) {
    const auto& c = services_->credentials();
    const httplib::Params right{{"login", c.login}, {"password", c.password}};
    const httplib::Params wrong{{"login", c.login}, {"password", c.password + "x"}};
    ASSERT_EQ(Content("/sign/in", right).status, 200);
    // The second sign-in comes after one that has succeeded; whatever the service may keep from
    // the first must not let the wrong password through next.
    ASSERT_EQ(Content("/sign/in", right).status, 200);
    EXPECT_EQ(Content("/sign/in", wrong).status, 401);

    // A new password set by this server, or written to its database by another process, ends the old one.
    ASSERT_TRUE(services_->content().SetUser(c.login, "second password"));
    EXPECT_EQ(Content("/sign/in", right).status, 401);
    const httplib::Params second{{"login", c.login}, {"password", "second password"}};
    ASSERT_EQ(Content("/sign/in", second).status, 200);
    // Goes to the data folder and not through services_, so the running service has to notice the
    // change without being told.
    ASSERT_TRUE(AddContentUser(dataDir_, c.login, "third password", 1000));
    EXPECT_EQ(Content("/sign/in", second).status, 401);
    EXPECT_EQ(Content("/sign/in", {{"login", c.login}, {"password", "third password"}}).status, 200);
}

TEST_F(ContentServiceTest, TokenExpiresAfterTwentyMinutes) {
    const std::string token = SignIn();
    const httplib::Params form{{"target_id", "1"}, {"token", token}};
    // The last second in which the token works. The use at 19:59 does not prolong it, because one
    // second later, at exactly 20 minutes, it is refused.
    clock_->Advance(19min + 59s);
    EXPECT_EQ(Content("/api/target-file/add", form).status, 200);
    clock_->Advance(1s);
    Answer expired = Content("/api/target-file/add", form);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body, R"({"result":"unauthorized"})");

    // A missing token and an unknown one are answered just like an expired one.
    for (const auto& bad :
         {httplib::Params{{"target_id", "1"}}, httplib::Params{{"target_id", "1"}, {"token", "abc"}}}) {
        Answer refused = Content("/api/target-file/add", bad);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.body, R"({"result":"unauthorized"})");
    }
    // Reading a record is held to the same expiry as adding one.
    EXPECT_EQ(Content("/api/target/get/1", {{"token", token}}).status, 401);
}

TEST_F(ContentServiceTest, TargetGetAnswersWhatTargetAddStored) {
    const std::string token = SignIn();
    const Bytes png = MakePng(16, 16, PngKind::Rgb, RampLeftBright);
    // Built from iterators because a PNG contains zero bytes, which would end a string made from a
    // plain character pointer.
    const std::string pngText(png.begin(), png.end());
    // As the publish pipeline sends it: multipart, the picture as a file part.
    Answer added = ContentMultipart("/api/target/add", {{"name", "Постер", "", ""},
                                                        {"target_id", "Постер", "", ""},
                                                        {"available_to", "2019-12-10", "", ""},
                                                        {"city_id", "1", "", ""},
                                                        {"size", "5", "", ""},
                                                        {"image", pngText, "overlayimage.png", "image/png"},
                                                        {"customer_id", "1", "", ""},
                                                        {"token", token, "", ""}});
    ASSERT_EQ(added.status, 200) << added.body;
    const int64_t id = added.json.Find("id")->AsInt();
    EXPECT_GT(id, 0);
    // The whole body is compared, so a further field in the answer would fail here.
    EXPECT_EQ(added.body, "{\"id\":" + std::to_string(id) + "}");

    Answer got = Content("/api/target/get/" + std::to_string(id), {{"token", token}});
    ASSERT_EQ(got.status, 200) << got.body;
    std::vector<std::string> keys;
    for (const auto& [key, value] : got.json.AsObject()) keys.push_back(key);
    const std::vector<std::string> expected = {
        "result", "id",    "name",         "vuforia_target_id", "city_id",    "position",
        "size",   "image", "available_to", "created_at",        "updated_at", "customer_id"};
    // The vectors are compared in order, so a field that is added, dropped or moved fails the test
    // even when its value is right.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(got.json.Find("id")->AsInt(), id);
    EXPECT_EQ(got.json.Find("name")->AsString(), "Постер");
    EXPECT_EQ(got.json.Find("vuforia_target_id")->AsString(), "Постер");
    // Sent as text in the form, but answered as a number; the size and the customer behave alike.
    EXPECT_EQ(got.json.Find("city_id")->AsInt(), 1);
    EXPECT_EQ(got.json.Find("size")->AsInt(), 5);
    EXPECT_EQ(got.json.Find("customer_id")->AsInt(), 1);
    EXPECT_EQ(got.json.Find("available_to")->AsString(), "2019-12-10");
    // The time comes from the fixture's clock, which this test does not advance, so the exact text
    // can be expected.
    EXPECT_EQ(got.json.Find("created_at")->AsString(), "2024-03-15 12:00:00");
    // The picture went in as raw bytes and comes out as Base64.
    EXPECT_EQ(got.json.Find("image")->AsString(), Base64(png));

    // As the probe sends it: URL-encoded, the picture as Base64 text.
    Answer probe = Content("/api/target/add", {{"name", "bar"},
                                               {"target_id", "foo"},
                                               {"available_to", "2019-12-10"},
                                               {"city_id", "1"},
                                               {"size", "5"},
                                               {"image", Base64(png)},
                                               {"customer_id", "1"},
                                               {"token", token}});
    ASSERT_EQ(probe.status, 200) << probe.body;
    // Ids follow one another, so the second record gets the next number.
    EXPECT_EQ(probe.json.Find("id")->AsInt(), id + 1);
    Answer gotProbe = Content("/api/target/get/" + std::to_string(id + 1), {{"token", token}});
    // Equal to the first answer, which shows that the Base64 form is not encoded a second time.
    EXPECT_EQ(gotProbe.json.Find("image")->AsString(), Base64(png));

    // An id that was not given out, zero and a negative number are answered alike, as a record
    // that does not exist.
    for (const char* unknown : {"999", "0", "-1"}) {
        Answer missing = Content(std::string("/api/target/get/") + unknown, {{"token", token}});
        EXPECT_EQ(missing.status, 404) << unknown;
        EXPECT_EQ(missing.json.Find("result")->AsString(), "error") << unknown;
    }
}

// The listing shows a login only the records it added, a page at a time, and nobody without a token.
TEST_F(ContentServiceTest, ListingShowsOnlyTheSignedInLoginsRecordsPageByPage) {
    ASSERT_TRUE(services_->content().SetUser("artist", "artist password").has_value());
    const std::string mine = SignIn();
    Answer other = Content("/sign/in", {{"login", "artist"}, {"password", "artist password"}});
    ASSERT_EQ(other.status, 200);
    const std::string theirs = other.json.Find("token")->AsString();
    // Adds a record without a picture and gives back its id, for comparison with what the listing
    // shows.
    auto add = [&](const std::string& token, const std::string& name) {
        Answer a = Content("/api/target/add", {{"name", name},
                                               {"target_id", name},
                                               {"available_to", "2019-12-10"},
                                               {"city_id", "1"},
                                               {"size", "5"},
                                               {"customer_id", "1"},
                                               {"token", token}});
        EXPECT_EQ(a.status, 200) << a.body;
        return a.json.Find("id")->AsInt();
    };
    const int64_t first = add(mine, "Афиша 1");
    // Falls between two records of the first login, so an offset counted over both logins would
    // pick the wrong record below.
    add(theirs, "чужая");
    const int64_t second = add(mine, "Афиша 2");
    const int64_t third = add(mine, "Афиша 3");

    auto names = [](const Answer& a) {
        std::vector<std::string> out;
        for (const auto& t : a.json.Find("targets")->AsArray()) out.push_back(t.Find("name")->AsString());
        return out;
    };
    Answer all = Content("/api/target/list", {{"token", mine}});
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(names(all), (std::vector<std::string>{"Афиша 1", "Афиша 2", "Афиша 3"}));
    EXPECT_EQ(all.json.Find("total")->AsInt(), 3);
    // On the last page the field is absent, which is how a client knows to stop.
    EXPECT_EQ(all.json.Find("next_offset"), nullptr);
    const json::Value& one = all.json.Find("targets")->AsArray()[0];
    EXPECT_EQ(one.Find("id")->AsInt(), first);
    EXPECT_EQ(one.Find("vuforia_target_id")->AsString(), "Афиша 1");
    EXPECT_EQ(one.Find("created_at")->AsString(), "2024-03-15 12:00:00");

    // One record from offset 1 of three is the second, and the next page starts at 1 + 1 = 2. From
    // offset 2 the page reaches the total, so no further offset is given.
    Answer page = Content("/api/target/list", {{"token", mine}, {"offset", "1"}, {"limit", "1"}});
    ASSERT_EQ(page.status, 200) << page.body;
    ASSERT_EQ(page.json.Find("targets")->AsArray().size(), 1u);
    EXPECT_EQ(page.json.Find("targets")->AsArray()[0].Find("id")->AsInt(), second);
    EXPECT_EQ(page.json.Find("next_offset")->AsInt(), 2);
    Answer last = Content("/api/target/list", {{"token", mine}, {"offset", "2"}, {"limit", "1"}});
    EXPECT_EQ(last.json.Find("targets")->AsArray()[0].Find("id")->AsInt(), third);
    EXPECT_EQ(last.json.Find("next_offset"), nullptr);
    EXPECT_EQ(names(Content("/api/target/list", {{"token", theirs}})), (std::vector<std::string>{"чужая"}));

    // The last token is a valid one with a character added, so comparing just its beginning would
    // let it through.
    for (const httplib::Params& refused :
         {httplib::Params{}, httplib::Params{{"token", ""}}, httplib::Params{{"token", mine + "0"}}}) {
        Answer a = Content("/api/target/list", refused);
        EXPECT_EQ(a.status, 401) << a.body;
        EXPECT_EQ(a.body.find("Афиша"), std::string::npos);
    }
    // The token is valid in these requests, so the refusal is due to the offset or the limit:
    // below zero, zero and not a number.
    for (const httplib::Params& bad : {httplib::Params{{"token", mine}, {"offset", "-1"}},
                                       httplib::Params{{"token", mine}, {"limit", "0"}},
                                       httplib::Params{{"token", mine}, {"limit", "many"}}})
        EXPECT_EQ(Content("/api/target/list", bad).status, 400);
}

TEST_F(ContentServiceTest, FilesAreStoredUnderTheirContentNeverTheirName) {
    const std::string token = SignIn();
    const std::string content = "picture bytes";
    Answer first =
        ContentMultipart("/api/target-file/add", {{"target_id", "1", "", ""},
                                                  {"file", content, "../../escaped.png", "image/png"},
                                                  {"token", token, "", ""}});
    ASSERT_EQ(first.status, 200) << first.body;
    // Without a file part: a registration without content.
    Answer empty = Content("/api/target-file/add", {{"target_id", "9999"}, {"token", token}});
    ASSERT_EQ(empty.status, 200) << empty.body;
    // A registration without content still takes the next id.
    EXPECT_EQ(empty.json.Find("id")->AsInt(), first.json.Find("id")->AsInt() + 1);

    // Two steps up from services/files lead to the data folder and one step to services, so the
    // file name sent above would show up in one of these places if it were followed.
    EXPECT_FALSE(std::filesystem::exists(dataDir_ / "escaped.png"));
    EXPECT_FALSE(std::filesystem::exists(dataDir_ / "services" / "escaped.png"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Files()))
        names.push_back(entry.path().filename());
    // Two registrations but one file, as the second brought no content.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], Sha256Hex(content));
    struct stat st {};
    ASSERT_EQ(::stat((Files() / names[0]).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ContentServiceTest, MalformedFormsAre400WithJson) {
    const std::string token = SignIn();
    // A plain client sends the bodies exactly as written, which is needed for forms that are
    // broken on purpose.
    httplib::Client client(services_->ContentUrl());
    struct Case {
        const char* what;
        std::string body;
        std::string contentType;
    };
    // The first body lacks its closing boundary. The URL-encoded ones carry a valid token, so what
    // is refused is the form; the other two have no valid token and still expect 400, not 401, so
    // the form is judged before the token.
    const Case cases[] = {
        {"broken multipart", "--xyz\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nabc",
         "multipart/form-data; boundary=xyz"},
        {"bad percent-escape", "token=" + token + "&target_id=%zz", "application/x-www-form-urlencoded"},
        {"not a form", R"({"token":"x"})", "application/json"},
        {"integer that is not one", "token=" + token + "&target_id=12abc",
         "application/x-www-form-urlencoded"},
        {"field given twice", "token=" + token + "&target_id=1&target_id=2",
         "application/x-www-form-urlencoded"},
    };
    for (const Case& c : cases) {
        auto r = client.Post("/api/target-file/add", c.body, c.contentType.c_str());
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 400) << c.what << ": " << r->body;
        // Even a refusal has to be JSON, so that a client can read it like the other answers.
        auto v = json::Parse(r->body);
        ASSERT_TRUE(v) << c.what << ": " << r->body;
        EXPECT_EQ(v->Find("result")->AsString(), "error") << c.what;
    }
    // One byte more than 32 MiB, 33554433 bytes in all, is refused for its size before the form
    // matters.
    auto big = client.Post("/api/target/add", std::string((size_t{32} << 20) + 1, 'a'),
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
}

TEST_F(ContentServiceTest, RestartKeepsRecordsUsersAndTokens) {
    const std::string token = SignIn();
    Answer added = Content("/api/target/add", {{"name", "kept"}, {"token", token}});
    ASSERT_EQ(added.status, 200);
    // Stops the services, so that what is found after the restart has to come from the disk.
    services_.reset();
    ASSERT_TRUE(AddContentUser(dataDir_, "editor", "s3cret pass", 1000));
    StartServices();
    // Uses the token from before the restart, which works because tokens are stored and not just
    // held in memory.
    Answer got =
        Content("/api/target/get/" + std::to_string(added.json.Find("id")->AsInt()), {{"token", token}});
    EXPECT_EQ(got.json.Find("name")->AsString(), "kept");
    EXPECT_EQ(Content("/sign/in", {{"login", "editor"}, {"password", "s3cret pass"}}).status, 200);
    // The credentials are taken from the restarted services and have to match the account already
    // in the database.
    EXPECT_EQ(Content("/sign/in", {{"login", services_->credentials().login},
                                   {"password", services_->credentials().password}})
                  .status,
              200);
}

TEST_F(ContentServiceTest, DataFolderIsOwnerOnly) {
    const std::filesystem::path folder = dataDir_ / "services";
    struct Case {
        std::filesystem::path path;
        unsigned mode;
    };
    // The folder needs the execute bit to be entered, hence 0700, while the files need just read
    // and write for the owner.
    for (const Case& c : {Case{folder, 0700}, Case{folder / "credentials.json", 0600},
                          Case{folder / "vws.sqlite", 0600}, Case{folder / "content.sqlite", 0600}}) {
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
    // Credentials that others could read are refused rather than used.
    services_.reset();
    ::chmod((folder / "credentials.json").c_str(), 0644);
    // Started directly and not through the fixture, because this start is expected to fail and its
    // error is looked at.
    LocalServicesOptions options;
    options.dataDir = dataDir_;
    auto refused = LocalServices::Start(options);
    ASSERT_FALSE(refused);
    // The message names the command that makes the file acceptable again.
    EXPECT_NE(refused.error().message.find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace arcon::local_services::testing
