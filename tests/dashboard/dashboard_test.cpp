/*
 * Drives Dashboard::Handle with hand-built requests and checks sign-in, sessions, CSRF tokens,
 * target pages, pictures and CSV downloads without a network. FakeBackend supplies the data and
 * records what it was asked, and FakeClock moves only when a test advances it. A test usually
 * calls Session, which signs in through the form and returns the cookie value and token that Get
 * and Post then carry. Make builds a new Dashboard over the same backend and clock, so throttle,
 * caches and sessions start afresh and a test must sign in again afterwards.
 */
#include "dashboard/dashboard.h"

#include <array>
#include <map>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/png_codec.h"
#include "platform/settings/password_hash.h"

namespace arcon::dashboard {
namespace {

using std::chrono::minutes;

// Records the changes asked for and answers from a fixed list.
class FakeBackend final : public DashboardBackend {
public:
    std::vector<vws::VtTargetSummary> targets;
    // Holds one string per change, in the order they arrived. When it is empty, no refused request
    // got as far as the backend.
    std::vector<std::string> calls;

    Result<vws::VuforiaAccountSummary> AccountSummary() override {
        vws::VuforiaAccountSummary s;
        s.name = "db";
        return s;
    }
    std::vector<vws::VtTargetSummary> Targets() override { return targets; }
    // Searches `targets` by exact id. The text of the error matters: the missing-target test
    // checks that it does not appear on the page.
    Result<vws::VtTargetSummary> Target(std::string_view id) override {
        for (const auto& t : targets)
            if (t.target_id == id) return t;
        return Fail(ErrorCode::NotFound, "нет такой цели");
    }
    // Gives the same two samples for every id, with dates written as yyyymmdd numbers.
    Result<std::vector<vws::RecoRecord>> History(std::string_view) override {
        return std::vector<vws::RecoRecord>{{20261224, 5}, {20261225, 9}};
    }
    Result<void> SetActive(std::string_view id, bool active) override {
        calls.push_back("active " + std::string(id) + (active ? " 1" : " 0"));
        return {};
    }
    Result<void> Rename(std::string_view id, std::string_view name) override {
        calls.push_back("rename " + std::string(id) + " " + std::string(name));
        return {};
    }
    Result<void> Delete(std::string_view id) override {
        calls.push_back("delete " + std::string(id));
        return {};
    }
    // Records that a job was asked for, but not which kind, and reports that it started.
    bool StartJob(JobState::Kind) override {
        calls.push_back("job");
        return true;
    }
    JobState Job() override { return {}; }
    // The quote inside the file name gives the CSV test a character that the response header must
    // not carry through.
    Result<CsvFile> Csv(CsvKind) override { return CsvFile{"db\"RecoDataSave.csv", "Date,a\n"}; }

    // Until a test sets these two, both content requests answer with an error, so pages are built
    // without a picture or a listing.
    Result<std::string> picture = Fail(ErrorCode::Unsupported, "сервер контента не настроен");
    Result<std::string> metadata = Fail(ErrorCode::NotFound, "нет совпадения");
    int pictureReads = 0;
    std::vector<std::string> queries;  // "id name" of each picture read, "id" of each query
    Result<std::string> ContentPicture(std::string_view id, std::string_view name) override {
        ++pictureReads;
        queries.push_back(std::string(id) + " " + std::string(name));
        return picture;
    }
    std::map<int32_t, std::string> files;  // content pictures by id
    Result<std::string> ContentFile(int32_t id) override {
        if (auto it = files.find(id); it != files.end()) return it->second;
        return Fail(ErrorCode::NotFound, "нет файла");
    }
    Result<std::string> QueryMetadata(std::string_view id, std::string_view p) override {
        // `picture` may hold an error, so it is tested before it is dereferenced. The suffix
        // appears only if the bytes passed in equal the whole stored picture, which tells a query
        // made with the original from one made with other data.
        queries.push_back("query " + std::string(id) + (picture && p == *picture ? " with picture" : ""));
        return metadata;
    }
};

vws::VtTargetSummary Target(std::string id, std::string name, std::string status, int total) {
    vws::VtTargetSummary t;
    t.target_id = std::move(id);
    t.target_name = std::move(name);
    t.status = std::move(status);
    t.total_recos = total;
    t.active_flag = true;
    return t;
}

// Returns the first Set-Cookie value, or an empty string if the response sets no cookie; the tests
// rely on the empty result to show that no session was given.
std::string SetCookie(const HttpResponse& r) {
    for (const auto& [name, value] : r.headers)
        if (name == "Set-Cookie") return value;
    return {};
}

// Returns an empty string when there is no redirect, so comparing with a path fails without a
// separate check. The header name has to match exactly, including case.
std::string Location(const HttpResponse& r) {
    for (const auto& [name, value] : r.headers)
        if (name == "Location") return value;
    return {};
}

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_.targets = {Target("aaaa1111", "Озеро", "success", 10),
                            Target("bbbb2222", "Berg", "processing", 3)};
        Make(false);
    }

    void Make(bool secure) {
        DashboardOptions o;
        // The empty entry is there to be refused: the sign-in test tries an empty login with the
        // right password and expects 401.
        o.adminLogins = {"admin", "", "second"};
        // The options carry a textual hash; the password itself reaches the dashboard only through
        // the sign-in form.
        o.adminPasswordHash = settings::PasswordHash::Make("right pw", 1000).ToString();
        o.secureCookies = secure;
        // The dashboard works on the fixture's own backend and clock, so a test can change targets
        // or advance time after this call and see the effect.
        dashboard_ = std::make_unique<Dashboard>(backend_, clock_, o);
    }

    // Signs in as a browser does: the form first, for its token and cookie.
    HttpResponse SignIn(const std::string& login, const std::string& password,
                        std::string peer = "127.0.0.1") {
        HttpRequest get{.method = "GET", .path = "/login"};
        HttpResponse form = dashboard_->Handle(get);
        const std::string cookie = SetCookie(form);
        // Takes the 64 characters after the first '=', which leaves out the attributes behind the
        // value. With no cookie, npos + 1 wraps to 0 and the token is an empty string.
        const std::string token = cookie.substr(cookie.find('=') + 1, 64);
        HttpRequest post{.method = "POST", .path = "/login"};
        // The token goes back twice, in the login cookie and in the csrf field, as a browser would
        // send it after loading the form.
        post.cookies[std::string(Dashboard::kLoginCookie)] = token;
        post.form = {{"csrf", token}, {"login", login}, {"password", password}};
        post.peer = std::move(peer);
        return dashboard_->Handle(post);
    }

    // A signed-in session: its cookie value and its CSRF token.
    std::pair<std::string, std::string> Session() {
        // The CSRF token is not in the cookie, so it is read from the dashboard's session store;
        // it is empty if no session is found. Each call signs in again and gives a separate
        // session.
        HttpResponse r = SignIn("admin", "right pw");
        const std::string cookie = SetCookie(r);
        std::string id = cookie.substr(cookie.find('=') + 1, 64);
        auto s = dashboard_->sessions().Find(id);
        return {id, s ? s->csrf : std::string()};
    }

    // An empty session string still sends the cookie, with an empty value; the tests use that for
    // a visitor who is not signed in.
    HttpResponse Get(const std::string& path, const std::string& session,
                     std::map<std::string, std::string> query = {}) {
        HttpRequest r{.method = "GET", .path = path, .query = std::move(query)};
        r.cookies[std::string(Dashboard::kSessionCookie)] = session;
        return dashboard_->Handle(r);
    }
    // Does not add the CSRF token by itself. The caller puts it in the form, so a test can leave
    // it out or send a wrong one.
    HttpResponse Post(const std::string& path, const std::string& session,
                      std::map<std::string, std::string> form) {
        HttpRequest r{.method = "POST", .path = path, .form = std::move(form)};
        r.cookies[std::string(Dashboard::kSessionCookie)] = session;
        return dashboard_->Handle(r);
    }

    clock::FakeClock clock_{clock::TimePoint{} + std::chrono::hours(24 * 20813)};  // 2026-12-25
    FakeBackend backend_;
    // Declared after the clock and the backend because members are destroyed in reverse order: the
    // dashboard that uses them has to go first.
    std::unique_ptr<Dashboard> dashboard_;
};

TEST_F(DashboardTest, SignInAcceptsEitherLoginWithTheRightPasswordOnly) {
    struct Case {
        std::string login, password;
        bool accepted;
    };
    // "admin " and "Admin" show that the login is compared exactly, with no trimming or case
    // folding. The empty login is refused although the option list contains an empty entry.
    for (const Case& c :
         {Case{"admin", "right pw", true}, Case{"second", "right pw", true}, Case{"admin", "wrong", false},
          Case{"admin ", "right pw", false}, Case{"Admin", "right pw", false}, Case{"", "right pw", false},
          Case{"nobody", "right pw", false}, Case{"admin", "", false}}) {
        HttpResponse r = SignIn(c.login, c.password, "10.0.0.1");
        if (c.accepted) {
            EXPECT_EQ(r.status, 303) << c.login;
            EXPECT_EQ(Location(r), "/");
            EXPECT_TRUE(SetCookie(r).starts_with("arcon_session=")) << c.login;
        } else {
            EXPECT_EQ(r.status, 401) << "'" << c.login << "' / '" << c.password << "'";
            EXPECT_NE(r.body.find("Неправильный логин или пароль"), std::string::npos);
            EXPECT_EQ(SetCookie(r), "") << "no session for a refused sign-in";
        }
        dashboard_ = nullptr;
        Make(false);  // a fresh throttle for each case
    }
}

TEST_F(DashboardTest, SignInWithoutTheFormsTokenIsRefused) {
    HttpRequest post{.method = "POST", .path = "/login"};
    // Login and password are both right, so the 403 can only come from the missing token. The
    // session count then shows that nothing was created on the way.
    post.form = {{"login", "admin"}, {"password", "right pw"}, {"csrf", ""}};
    HttpResponse r = dashboard_->Handle(post);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(dashboard_->sessions().size(), 0u);
}

TEST_F(DashboardTest, RepeatedFailuresSlowDownEvenTheRightPassword) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SignIn("admin", "guess").status, 401);
    // This is the fourth failure and is still answered with 401. The wait begins after it, so the
    // fifth attempt gets 429 even though its password is right.
    EXPECT_EQ(SignIn("admin", "guess").status, 401);
    HttpResponse r = SignIn("admin", "right pw");
    EXPECT_EQ(r.status, 429);
    EXPECT_NE(r.body.find("Повторите через"), std::string::npos);
    // One second of fake time ends the wait that four failures caused, and the same credentials
    // are accepted.
    clock_.Advance(std::chrono::seconds(1));
    EXPECT_EQ(SignIn("admin", "right pw").status, 303);
}

TEST_F(DashboardTest, SessionCookieIsHttpOnlyStrictAndSecureUnderTls) {
    std::string plain = SetCookie(SignIn("admin", "right pw"));
    EXPECT_NE(plain.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(plain.find("; SameSite=Strict"), std::string::npos);
    // Secure has to be absent on plain HTTP, since browsers in general do not send such a cookie
    // back over an unencrypted connection.
    EXPECT_EQ(plain.find("Secure"), std::string::npos);
    Make(true);
    EXPECT_NE(SetCookie(SignIn("admin", "right pw")).find("; Secure"), std::string::npos);
}

TEST_F(DashboardTest, PagesNeedASession) {
    // Reading a page without a valid session redirects to the form, while a change sent by POST
    // gets 403 and does not reach the backend.
    EXPECT_EQ(Location(Get("/", "")), "/login");
    EXPECT_EQ(Location(Get("/targets", "forged")), "/login");
    EXPECT_EQ(Post("/targets/aaaa1111/delete", "forged", {{"confirm", "yes"}}).status, 403);
    EXPECT_TRUE(backend_.calls.empty());
}

TEST_F(DashboardTest, EveryChangeNeedsTheSessionsCsrfToken) {
    auto [session, csrf] = Session();
    // A second session of the same login supplies a token that is valid elsewhere, which shows
    // that a token belongs to one session and not to the user.
    auto [other, otherCsrf] = Session();
    // The order matters: /logout is last because it ends the session that the accepted requests
    // before it still need.
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> changes = {
        {"/targets/aaaa1111/active", {{"active", "0"}}},
        {"/targets/aaaa1111/rename", {{"name", "Новое"}}},
        {"/targets/aaaa1111/delete", {{"confirm", "yes"}}},
        {"/jobs/statistics", {}},
        {"/logout", {}},
    };
    for (const auto& [path, form] : changes) {
        // The empty string means that the csrf field is left out of the form altogether; the other
        // round sends the second session's token.
        for (const std::string& token : {std::string(), otherCsrf}) {
            auto f = form;
            if (!token.empty()) f["csrf"] = token;
            HttpResponse r = Post(path, session, f);
            EXPECT_EQ(r.status, 403) << path;
            EXPECT_NE(r.body.find("CSRF"), std::string::npos);
        }
    }
    EXPECT_TRUE(backend_.calls.empty());
    ASSERT_TRUE(dashboard_->sessions().Find(session)) << "a refused sign-out leaves the session";

    for (const auto& [path, form] : changes) {
        auto f = form;
        f["csrf"] = csrf;
        EXPECT_EQ(Post(path, session, f).status, 303) << path;
    }
    // Five changes were accepted but only four are listed, because signing out is handled without
    // a call to the backend.
    EXPECT_EQ(backend_.calls, (std::vector<std::string>{"active aaaa1111 0", "rename aaaa1111 Новое",
                                                        "delete aaaa1111", "job"}));
    EXPECT_EQ(Location(Get("/", session)), "/login") << "signed out";
}

TEST_F(DashboardTest, DeleteWithoutConfirmationOnlyAsks) {
    auto [session, csrf] = Session();
    HttpResponse r = Post("/targets/aaaa1111/delete", session, {{"csrf", csrf}});
    // Without confirm=yes the POST only redirects to a page at the same path, which names the
    // target and asks; nothing has been deleted yet.
    EXPECT_EQ(Location(r), "/targets/aaaa1111/delete");
    HttpResponse ask = Get("/targets/aaaa1111/delete", session);
    EXPECT_NE(ask.body.find("Удалить навсегда"), std::string::npos);
    EXPECT_NE(ask.body.find("Озеро"), std::string::npos);
    EXPECT_TRUE(backend_.calls.empty());
}

TEST_F(DashboardTest, UnsafeTargetIdsAndNamesAreRefused) {
    auto [session, csrf] = Session();
    // Ids containing dots, percent signs or spaces are answered like an unknown page, with 404,
    // even when the token and the confirmation are right.
    EXPECT_EQ(Get("/targets/..%2Fsummary", session).status, 404);
    EXPECT_EQ(Post("/targets/a b/delete", session, {{"csrf", csrf}, {"confirm", "yes"}}).status, 404);
    // A bad name on a valid id gets 400 instead: here it is empty, then it holds a line break,
    // then it has 65 characters where 64 is the limit.
    EXPECT_EQ(Post("/targets/aaaa1111/rename", session, {{"csrf", csrf}, {"name", ""}}).status, 400);
    EXPECT_EQ(Post("/targets/aaaa1111/rename", session, {{"csrf", csrf}, {"name", "a\nb"}}).status, 400);
    EXPECT_EQ(
        Post("/targets/aaaa1111/rename", session, {{"csrf", csrf}, {"name", std::string(65, 'x')}}).status,
        400);
    // 64 Cyrillic letters are 128 bytes but 64 characters.
    std::string cyrillic;
    for (int i = 0; i < 64; ++i) cyrillic += "ж";
    EXPECT_EQ(Post("/targets/aaaa1111/rename", session, {{"csrf", csrf}, {"name", cyrillic}}).status, 303);
    // Only the last rename is listed, so each refused request above stopped before the backend.
    EXPECT_EQ(backend_.calls, std::vector<std::string>{"rename aaaa1111 " + cyrillic});
}

TEST_F(DashboardTest, TargetNamesAreEscaped) {
    // Added after SetUp has built the dashboard, so the pages have to read the target list on
    // request and not when the dashboard is made.
    backend_.targets.push_back(Target("cccc3333", "<script>alert(1)</script>", "success", 0));
    auto [session, csrf] = Session();
    for (const std::string& path : {std::string("/targets"), std::string("/targets/cccc3333")}) {
        HttpResponse r = Get(path, session);
        EXPECT_EQ(r.body.find("<script>alert"), std::string::npos) << path;
        // Looking for the escaped form as well keeps the test from passing when the name is simply
        // missing from the page.
        EXPECT_NE(r.body.find("&lt;script&gt;alert(1)"), std::string::npos) << path;
    }
}

TEST_F(DashboardTest, TargetsTableFiltersSortsAndPages) {
    backend_.targets.clear();
    // Even numbers succeed and odd ones fail, and the total equals i, so sorting by total also
    // sorts by id. Page 1 of the failed ones runs from 1119 down to 1021, which is 50 rows.
    for (int i = 0; i < 120; ++i)
        backend_.targets.push_back(Target("id" + std::to_string(1000 + i), "Цель " + std::to_string(1000 + i),
                                          i % 2 == 0 ? "success" : "failed", i));
    Make(false);
    auto [session, csrf] = Session();
    // 60 failed ones (odd ids), the most recognised first, 50 a page: the second page holds 1019 down to
    // 1001.
    HttpResponse r =
        Get("/targets", session, {{"status", "failed"}, {"sort", "total"}, {"dir", "desc"}, {"page", "2"}});
    EXPECT_NE(r.body.find("Найдено: 60"), std::string::npos);
    EXPECT_NE(r.body.find("Страница 2 из 2"), std::string::npos);
    // The closing quote ties the match to the link to the target's own page; the address of its
    // thumbnail goes on after the id and does not match.
    EXPECT_NE(r.body.find("/targets/id1019\""), std::string::npos);
    EXPECT_NE(r.body.find("/targets/id1001\""), std::string::npos);
    EXPECT_EQ(r.body.find("/targets/id1021\""), std::string::npos) << "on page 1";
    EXPECT_EQ(r.body.find("/targets/id1018\""), std::string::npos) << "not failed";
    EXPECT_LT(r.body.find("id1019\""), r.body.find("id1001\""));

    // The filter is in lower case while the name begins with a capital, so the match depends on
    // case folding that covers Cyrillic.
    HttpResponse q = Get("/targets", session, {{"q", "цель 1007"}});
    // The '<' after the 1 keeps a count such as 10 or 120 from matching.
    EXPECT_NE(q.body.find("Найдено: 1<"), std::string::npos) << "Cyrillic in the filter";
}

TEST_F(DashboardTest, NamesSortByTheValueOfTheirNumbers) {
    // The order wanted is poster, poster-1, Poster-2, poster-9b, poster-10. A plain byte
    // comparison would put the capital P first and 10 before 9, so both case folding and number
    // values are needed.
    backend_.targets = {Target("n10", "poster-10", "success", 0), Target("n2", "Poster-2", "success", 0),
                        Target("n1", "poster-1", "success", 0), Target("n9", "poster-9b", "success", 0),
                        Target("m", "poster", "success", 0)};
    Make(false);
    auto [session, csrf] = Session();
    for (const bool desc : {false, true}) {
        // Only the descending round sends `dir`, which makes ascending the default that the first
        // round checks.
        std::map<std::string, std::string> query{{"sort", "name"}};
        if (desc) query["dir"] = "desc";
        const std::string body = Get("/targets", session, query).body;
        std::vector<size_t> at;
        for (const char* id : {"m", "n1", "n2", "n9", "n10"})
            at.push_back(body.find("/targets/" + std::string(id) + "\""));
        for (size_t k = 1; k < at.size(); ++k) {
            ASSERT_NE(at[k], std::string::npos);
            // The place of a link in the HTML stands for its row: each id must come before the
            // next one when ascending and after it when descending.
            EXPECT_EQ(at[k - 1] < at[k], !desc) << "row " << k << (desc ? " descending" : "");
        }
    }
}

TEST_F(DashboardTest, AMissingTargetIsA404InThePagesOwnWords) {
    auto [session, csrf] = Session();
    // The id is well formed but not in the list, so the 404 comes from the backend's NotFound and
    // not from the check on the id's characters.
    HttpResponse r = Get("/targets/cccc3333", session);
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.body.find("В облачной базе нет цели cccc3333: её могли удалить."), std::string::npos);
    EXPECT_EQ(r.body.find("нет такой цели"), std::string::npos) << "the backend's text is not repeated";
}

TEST_F(DashboardTest, CsvDownloadIsAnAttachmentWithASafeName) {
    auto [session, csrf] = Session();
    HttpResponse r = Get("/csv/by-date.csv", session);
    EXPECT_EQ(r.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(r.body, "Date,a\n");
    // The content type is a separate field of the response, so the disposition is the only entry
    // here and index 0 is enough to reach it.
    ASSERT_EQ(r.headers.size(), 1u);
    // The quote in the backend's name has become an underscore; left as it was, it would end the
    // quoted file name early.
    EXPECT_EQ(r.headers[0].second, "attachment; filename=\"db_RecoDataSave.csv\"");
}

TEST_F(DashboardTest, SessionExpiresWhenIdle) {
    auto [session, csrf] = Session();
    EXPECT_EQ(Get("/", session).status, 200);
    // The clock has not moved since sign-in, so these 31 minutes are the whole idle time. The same
    // cookie that just worked now leads to the form.
    clock_.Advance(minutes(31));
    EXPECT_EQ(Location(Get("/", session)), "/login");
}

}  // namespace
}  // namespace arcon::dashboard

namespace arcon::dashboard {
namespace {

// A 400 x 200 PNG file.
std::string PictureFile() {
    // Three bytes a pixel, all 90, make an even grey that the preview test later looks for at the
    // edge. If encoding fails the result is an empty string.
    std::vector<uint8_t> pixels(400 * 200 * 3, 90);
    auto png = graphics::EncodePng(pixels, 400, 200, 3, graphics::RowOrder::TopFirst);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

TEST_F(DashboardTest, TargetPageListsTheDecodedContentPackageAndCachesIt) {
    backend_.picture = PictureFile();
    // The metadata is a JSON object in Base64. It switches on several kinds of element at once and
    // includes markup in the text and a javascript: link, to see how the page treats them.
    backend_.metadata = crypto::Base64Encode(
        R"j({"target_id":42,"singlePicture":true,"singlePictureId":7,"singlePicturePosition":{"x":0.5,"y":-1},)j"
        R"j("singlePictureScale":1.5,"slideShow":true,"slideShowIdList":[3,4],"text":true,)j"
        R"j("textString":"<b>Привет</b>","vk":true,"vkLink":"https://vk.example/page","ok":true,)j"
        R"j("okLink":"javascript:alert(1)"})j");
    auto [session, csrf] = Session();
    HttpResponse page = Get("/targets/aaaa1111", session);
    EXPECT_EQ(page.status, 200);
    // The record is found by the target's name; the query asks with that record's picture.
    ASSERT_EQ(backend_.queries.size(), 2u);
    EXPECT_EQ(backend_.queries[0], "aaaa1111 Озеро");
    EXPECT_EQ(backend_.queries[1], "query aaaa1111 with picture");
    // The text must appear escaped, the https link as an anchor, and the javascript: link only as
    // code text that cannot be clicked.
    for (const char* part :
         {"Запись на сервере контента: № 42", "<strong>Картинка</strong>: позиция (0.5; -1), масштаб 1.5",
          "картинка № 7", "картинки: № 3, № 4", "«&lt;b&gt;Привет&lt;/b&gt;»",
          "<a href=\"https://vk.example/page\"", "ссылка <code>javascript:alert(1)</code>",
          "src=\"/targets/aaaa1111/thumbnail.jpg\""})
        EXPECT_NE(page.body.find(part), std::string::npos) << part;
    EXPECT_EQ(page.body.find("<b>Привет"), std::string::npos);

    HttpResponse thumb = Get("/targets/aaaa1111/thumbnail.jpg", session);
    ASSERT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.contentType, "image/jpeg");
    const std::string& body = thumb.body;
    auto small = graphics::DecodeJpeg({reinterpret_cast<const uint8_t*>(body.data()), body.size()}, 3);
    ASSERT_TRUE(small.has_value());
    // The 400 x 200 picture is reduced by 160 / 400 = 0.4, so the height becomes 200 * 0.4 = 80
    // and the proportions are kept.
    EXPECT_EQ(small->width, 160);
    EXPECT_EQ(small->height, 80);

    // Within the cache's lifetime nothing is asked again; after it, everything is.
    Get("/targets/aaaa1111", session);
    // Still two queries, although a thumbnail and a second page were served in between: both came
    // from the cache.
    EXPECT_EQ(backend_.queries.size(), 2u);
    // Eleven minutes outlast the cache but not the session, so the same cookie still works and the
    // page asks for the picture and the metadata again, which makes four.
    clock_.Advance(std::chrono::minutes(11));
    Get("/targets/aaaa1111", session);
    EXPECT_EQ(backend_.queries.size(), 4u);
}

// A PNG of one colour.
std::string SolidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
    auto png = graphics::EncodePng(pixels, width, height, 3, graphics::RowOrder::TopFirst);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// The pixel at (x, y) from the top-left of a decoded picture (its rows come bottom first).
std::array<uint8_t, 3> PixelAt(const graphics::DecodedPicture& p, int x, int y) {
    // Turns a row counted from the top into one counted from the bottom. For a 400 x 200 picture,
    // (2, 2) lies in stored row 197, so its index is (197 * 400 + 2) * 3 = 236406. The picture
    // must have three channels, and the coordinates are not checked.
    const size_t i = (static_cast<size_t>(p.height - 1 - y) * p.width + x) * 3;
    return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
}

// The preview is the construction drawn over the target picture: the single picture in the middle from
// the content server, a frame where the server has no such picture; it needs a session like every page.
TEST_F(DashboardTest, TargetPageShowsThePreviewDrawnOverTheTargetPicture) {
    backend_.picture = PictureFile();
    backend_.metadata = crypto::Base64Encode(std::string_view(
        R"j({"target_id":42,"singlePicture":true,"singlePictureId":7,"singlePicturePosition":{"x":0,"y":0},)j"
        R"j("singlePictureScale":1})j"));
    // Both rounds use the same metadata; they differ only in whether the content server has file
    // 7, the id that the metadata names.
    for (const bool served : {true, false}) {
        backend_.files.clear();
        if (served) backend_.files[7] = SolidPng(50, 50, 220, 30, 30);
        Make(false);  // a fresh cache
        auto [session, csrf] = Session();
        HttpResponse page = Get("/targets/aaaa1111", session);
        EXPECT_NE(page.body.find("id=\"preview\" src=\"/targets/aaaa1111/preview.png\""), std::string::npos);
        // Without a session the preview address redirects to sign-in just as a page does, so the
        // picture is not given out.
        EXPECT_EQ(Get("/targets/aaaa1111/preview.png", "").status, 303);
        HttpResponse preview = Get("/targets/aaaa1111/preview.png", session);
        ASSERT_EQ(preview.status, 200) << preview.body;
        EXPECT_EQ(preview.contentType, "image/png");
        auto png = graphics::DecodePng(
            {reinterpret_cast<const uint8_t*>(preview.body.data()), preview.body.size()}, 3);
        ASSERT_TRUE(png.has_value());
        // The preview keeps the full size of the target picture, unlike the thumbnail, which is
        // reduced to 160 x 80.
        EXPECT_EQ(png->width, 400);
        EXPECT_EQ(png->height, 200);
        // The target picture shows at the edge; the middle holds the picture, or the placeholder.
        EXPECT_EQ(PixelAt(*png, 2, 2), (std::array<uint8_t, 3>{90, 90, 90}));
        const auto middle = PixelAt(*png, 200, 100);
        // The condition is true for a strong red and is compared with `served`: red is required
        // when the file exists and ruled out when it does not. The limits of 200 and 60 leave room
        // for small colour changes from 220, 30, 30.
        EXPECT_EQ(middle[0] > 200 && middle[1] < 60 && middle[2] < 60, served)
            << int(middle[0]) << "," << int(middle[1]) << "," << int(middle[2]);
        // Holds in both rounds: the middle may not be the plain grey of the target, so something
        // was drawn there even without the file.
        EXPECT_NE(middle, (std::array<uint8_t, 3>{90, 90, 90}));
    }
    // Another target without a content listing has no preview.
    backend_.metadata = Fail(ErrorCode::NotFound, "нет совпадения");
    Make(false);
    auto [session, csrf] = Session();
    EXPECT_EQ(Get("/targets/bbbb2222", session).body.find("id=\"preview\""), std::string::npos);
    EXPECT_EQ(Get("/targets/bbbb2222/preview.png", session).status, 404);
}

TEST_F(DashboardTest, EachMissingStepGetsOneSentenceAndThePageStillShows) {
    struct Case {
        Result<std::string> picture;
        Result<std::string> metadata;
        const char* sentence;
        // Tells whether the picture can be decoded, and so whether both the image on the page and
        // the thumbnail address are expected to work.
        bool thumbnail;
    };
    const std::string png = PictureFile();
    // The rows follow the steps in order: fetch the picture, ask for the metadata with it, decode
    // the metadata. "[1,2]" is valid JSON but not an object, so it counts as unreadable. The last
    // row has readable metadata with no elements in it, and a file that is not a picture, so the
    // listing is empty and there is no thumbnail.
    const Case cases[] = {
        {Fail(ErrorCode::Unsupported, "сервер контента не настроен"), "", "сервер контента не дал картинку",
         false},
        {Fail(ErrorCode::NotFound, "нет записи"), "", "на сервере контента нет картинки этой цели", false},
        {png, Fail(ErrorCode::NotFound, "нет совпадения"), "служба распознавания не дала метаданных", true},
        {png, Fail(ErrorCode::Network, "нет связи"), "служба распознавания не ответила", true},
        {png, std::string("не base64!"), "метаданные цели не читаются", true},
        {png, crypto::Base64Encode(std::string_view("[1,2]")), "метаданные цели не читаются", true},
        {std::string("not a picture"), crypto::Base64Encode(std::string_view("{}")),
         "В пакете контента нет элементов", false},
    };
    for (const Case& c : cases) {
        backend_.picture = c.picture;
        backend_.metadata = c.metadata;
        Make(false);  // a fresh cache
        auto [session, csrf] = Session();
        HttpResponse page = Get("/targets/aaaa1111", session);
        EXPECT_EQ(page.status, 200) << c.sentence;
        EXPECT_NE(page.body.find(c.sentence), std::string::npos) << c.sentence;
        // The daily statistics do not depend on the content steps, so their heading has to be
        // there whichever step failed.
        EXPECT_NE(page.body.find("Распознавания по дням"), std::string::npos) << c.sentence;
        // The search result is turned into a bool and compared with the expected one, so a picture
        // shown where there should be none fails as well.
        EXPECT_EQ(page.body.find("target-picture") != std::string::npos, c.thumbnail) << c.sentence;
        EXPECT_EQ(Get("/targets/aaaa1111/thumbnail.jpg", session).status, c.thumbnail ? 200 : 404)
            << c.sentence;
    }
}

TEST_F(DashboardTest, TargetsTableShowsThumbnailsThatNeedASession) {
    backend_.picture = PictureFile();
    auto [session, csrf] = Session();
    HttpResponse table = Get("/targets", session);
    EXPECT_NE(table.body.find("<img class=\"thumb\" src=\"/targets/bbbb2222/thumbnail.jpg\""),
              std::string::npos);
    EXPECT_EQ(Get("/targets/bbbb2222/thumbnail.jpg", "").status, 303);
    EXPECT_EQ(Get("/targets/bbbb2222/thumbnail.jpg", session).status, 200);
    // The last thing asked of the backend is the picture, by id and name; a thumbnail request ends
    // without a metadata query.
    EXPECT_EQ(backend_.queries.back(), "bbbb2222 Berg");
    EXPECT_EQ(Get("/targets/..%2f/thumbnail.jpg", session).status, 404);
}

}  // namespace
}  // namespace arcon::dashboard
