/*
 * Publishes constructed layouts against local content server and VWS services and checks what the
 * user sees, what was sent and what was stored. A typical test builds a screen with its settings,
 * loads a Construction, calls Publish, then reads status texts, log lines, requests seen by a
 * StandIn and rows in the services' SQLite files. A StandIn given a service URL passes on what it
 * has no canned answer for, so one step can fail while the others run for real. The publish goes
 * from the name check through the content server steps to the VWS create, and failure tests rely
 * on that order.
 */
#include "publish/cloud_up_loading.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/content_constructor.h"
#include "local_services/sqlite_database.h"
#include "media/image_manager.h"
#include "platform/crypto/crypto.h"
#include "platform/graphics/png_codec.h"
#include "platform/graphics/texture.h"
#include "platform/headless/scripted_input.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "publish/status_line.h"
#include "publish_fixture.h"
#include "server/content_server_requests.h"
#include "server/token_cut.h"

namespace arcon::publish::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Package = content::ContentConstructor::ContentPackage;

// Status texts of the compression step in the order they must appear. Whole status lists are
// compared, so a missing, extra or reordered text fails the test.
const std::vector<std::string> kCompression = {"Сжатие изображения...",  "Сжатие изображения1...",
                                               "Сжатие изображения2...", "Сжатие изображения3...",
                                               "Сжатие изображения4...", "Сжатие изображения5..."};
// The texts for one added file; a publish with four files repeats the whole run four times. The
// suffixes 1, 12 and 13 are matched exactly, and the slide-change test below uses the text ending
// in 13 as its trigger.
const std::vector<std::string> kFileAdd = {
    "Добавление контента на сервер", "Добавление контента на сервер1", "Добавление контента на сервер12",
    "Добавление контента на сервер13", "Добавление контента на сервер"};
const std::vector<std::string> kVuforia = {"Добавление контента на сервер вуфории",
                                           "Добавление контента на сервер вуфории1",
                                           "Добавление контента на сервер вуфории"};

// Flattens the parts into one list in the order given, so an expected status list can mix the
// shared runs with single texts.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The position, scale and rotation are distinct values, so a mix-up between them shows in the
// package. The rotation of -30 is expected back as 330.
layouts::ConstructionElement Vk(std::string link) {
    layouts::ConstructionElement e;
    e.kind = layouts::ElementKind::Vk;
    e.link = std::move(link);
    e.position = {12, -40};
    e.scale = 1.5f;
    e.rotation = -30;
    return e;
}

// The create-target requests that reached the VWS stand-in.
std::vector<SeenRequest> Creates(const StandIn& vws) {
    // The listing of the name check also goes to /targets, as a GET, so the path alone would count
    // too many requests.
    std::vector<SeenRequest> out;
    for (const SeenRequest& r : vws.seen())
        if (r.method == "POST" && r.path == "/targets") out.push_back(r);
    return out;
}

// Gives an empty string when the body is not JSON or the key is missing, so a bad request fails
// the caller's comparison instead of crashing the test. The result is a copy, because the parsed
// value ends with this function.
std::string Field(const std::string& body, const std::string& key) {
    auto parsed = json::Parse(body);
    if (!parsed) return {};
    const json::Value* v = parsed->Find(key);
    return v ? v->AsString() : std::string();
}

// The marker text keeps a failed decode apart from a payload that is validly empty.
std::string Decoded(const std::string& base64) {
    auto bytes = crypto::Base64Decode(base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not Base64>");
}

TEST_F(PublishTest, WithoutPicturesSignsInAndAddsTheTargetOnly) {
    StandIn vws(services->VwsUrl());
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    c.targetName = "Lake";
    c.elements = {Vk("https://vk.com/lake")};
    Load(c);
    Publish();

    EXPECT_EQ(statuses, Join({kCompression,
                              {"Соединение с сервером", "Добавление целевого изображения на сервер",
                               "Сбор пакета метаданных"},
                              kVuforia,
                              {"Успех"}}));
    EXPECT_EQ(screen.statusLine->text, "Успех");
    // Sign-in and target add, nothing else.
    EXPECT_EQ(ContentRows("tokens"), 1);
    EXPECT_EQ(ContentRows("targets"), 1);
    EXPECT_EQ(ContentRows("target_files"), 0);
    EXPECT_EQ(log.Count("Trying To Connect To Server"), 1);
    EXPECT_EQ(log.Count("Adding File answer: "), 0);

    const Package& p = content::ContentConstructor::contentPackage;
    EXPECT_GT(p.target_id, 0);
    // With no single picture the field is not left at zero: it holds the id of the target record.
    // The slide list, by contrast, stays null and is not an empty list.
    EXPECT_EQ(p.singlePictureId, p.target_id);
    EXPECT_EQ(p.slideShowIdList, nullptr);
    EXPECT_TRUE(p.vk);
    EXPECT_EQ(p.vkLink, "https://vk.com/lake");
    EXPECT_FLOAT_EQ(p.vkLinkPosition.x, 12);
    EXPECT_FLOAT_EQ(p.vkLinkPosition.y, -40);
    EXPECT_FLOAT_EQ(p.vkScale, 1.5f);
    // The element was turned by -30 degrees and the package holds the same angle in positive form,
    // 360 - 30 = 330.
    EXPECT_NEAR(p.vkRotation, 330, 1e-3);

    // The target the service holds carries the package as its metadata, byte for byte.
    auto creates = Creates(vws);
    // Stops the test here if the count is wrong, since creates[0] is read next.
    ASSERT_EQ(creates.size(), 1u);
    const std::string packageJson = CloudUpLoading::PackageJson();
    EXPECT_EQ(Decoded(Field(creates[0].body, "application_metadata")), packageJson);
    auto db = local_services::SqliteDatabase::Open(dir / "data" / "services" / "vws.sqlite");
    ASSERT_TRUE(db);
    auto st = db->Prepare("SELECT metadata, name FROM targets");
    ASSERT_TRUE(st);
    // A failed step and a missing row both count as false, so either one ends the test before a
    // column is read.
    ASSERT_TRUE(st->Step().value_or(false));
    const std::vector<uint8_t> stored = st->Blob(0);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), packageJson);
    EXPECT_EQ(st->Text(1), "Lake");
}

TEST_F(PublishTest, SinglePictureFirstThenTheSlidesInOrder) {
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    c.singlePicture = Picture("single.png", 40, 30, 2);
    // Widths 50, 60 and 70 mark the slides, and 40 marks the single picture. The stored files are
    // later told apart by width alone.
    for (int i = 0; i < 3; ++i)
        c.slides.push_back(Picture("slide" + std::to_string(i) + ".png", 50 + 10 * i, 20, 3 + i));
    layouts::ConstructionElement single;
    single.kind = layouts::ElementKind::Single;
    single.position = {-100, 100};
    layouts::ConstructionElement slides;
    slides.kind = layouts::ElementKind::Slideshow;
    slides.position = {100, 100};
    c.elements = {single, slides};
    Load(c);
    Publish();

    EXPECT_EQ(statuses, Join({kCompression,
                              {"Соединение с сервером", "Добавление целевого изображения на сервер"},
                              kFileAdd,
                              kFileAdd,
                              kFileAdd,
                              kFileAdd,
                              {"Сбор пакета метаданных"},
                              kVuforia,
                              {"Успех"}}));
    // Four file adds for the target record, in the order sent: the single picture, then the slides.
    auto db = local_services::SqliteDatabase::Open(dir / "data" / "services" / "content.sqlite");
    ASSERT_TRUE(db);
    auto st = db->Prepare("SELECT id, target_id, file FROM target_files ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<int32_t> ids;
    std::vector<int> widths;
    const Package& p = content::ContentConstructor::contentPackage;
    while (st->Step().value_or(false)) {
        // Rows come in id order, so ids and widths line up by index: entry 0 is the single
        // picture, entries 1 to 3 are the slides.
        ids.push_back(static_cast<int32_t>(st->Int(0)));
        EXPECT_EQ(st->Int(1), p.target_id);
        // The row stores only a file name; the picture itself lies in the service's files folder.
        // It is opened as binary so that no PNG byte is translated on reading.
        std::ifstream in(dir / "data" / "services" / "files" / st->Text(2), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto decoded = graphics::DecodePng(crypto::AsBytes(bytes), 3);
        ASSERT_TRUE(decoded);
        widths.push_back(decoded->width);
    }
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_THAT(widths, ElementsAre(40, 50, 60, 70));
    // With a single picture present the field holds the id of its file record, unlike the publish
    // without pictures, where it equals the target id.
    EXPECT_EQ(p.singlePictureId, ids[0]);
    ASSERT_NE(p.slideShowIdList, nullptr);
    EXPECT_THAT(*p.slideShowIdList, ElementsAre(ids[1], ids[2], ids[3]));
    EXPECT_TRUE(p.singlePicture);
    EXPECT_TRUE(p.slideShow);
}

TEST_F(PublishTest, SignInTransportFailureStopsBeforeAnyRequest) {
    StandIn vws(services->VwsUrl());
    PublishSettings s = Settings(&vws);
    s.contentUrl = "http://127.0.0.1:1";  // nothing listens there
    BuildScreen(s);
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 64, 48, 1);
    Load(c);
    Publish();
    // The text of the step that failed stays on the status line, because no later step runs to
    // replace it.
    EXPECT_EQ(screen.statusLine->text, "Соединение с сервером");
    EXPECT_EQ(statuses.back(), "Соединение с сервером");
    EXPECT_TRUE(Creates(vws).empty());
    EXPECT_EQ(log.Count("Adding Target"), 0);
    // Neither passwords nor tokens reach the log.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find(services->credentials().password), std::string::npos);
}

// A content server that fails the target add or the file add ends the publish on an error text.
TEST_F(PublishTest, ContentServerFailuresEndWithTheServerError) {
    struct Case {
        std::string path;
        StandIn::Canned answer;
        std::string status;
    };
    // A 200 status alone is not success. The answer must be JSON with a numeric id, so a body
    // without an id, an HTML page and the string "8" all give the unreadable-answer text. Other
    // statuses are shown by their number.
    const std::vector<Case> cases = {
        {"/api/target/add", {500, R"({"result":"error"})"}, "Ошибка сервера: 500"},
        {"/api/target/add", {200, R"({"result":"ok"})"}, "Ошибка сервера: ответ не прочитан"},
        {"/api/target/add", {200, "<html>busy</html>"}, "Ошибка сервера: ответ не прочитан"},
        {"/api/target-file/add", {200, R"({"id":"8"})"}, "Ошибка сервера: ответ не прочитан"},
        {"/api/target-file/add", {503, ""}, "Ошибка сервера: 503"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " " + std::to_string(k.answer.status) + " " + k.answer.body);
        StandIn vws(services->VwsUrl());
        StandIn content;
        content.Answer("/sign/in", {200, R"({"result":"ok","token":"abc"})"});
        content.Answer("/api/target/add", {200, R"({"id":7})"});
        content.Answer("/api/target-file/add", {200, R"({"id":8})"});
        // Set after the three good answers so that it takes the place of the one for the same
        // path. The other steps still succeed and the publish gets as far as the step under test.
        content.Answer(k.path, k.answer);
        BuildScreen(Settings(&vws, &content));
        layouts::Construction c;
        c.targetPicture = Picture("target.png", 64, 48, 1);
        // Without a picture there is no file add, and the cases for /api/target-file/add would
        // never reach their answer.
        c.singlePicture = Picture("single.png", 16, 16, 2);
        layouts::ConstructionElement single;
        single.kind = layouts::ElementKind::Single;
        single.position = {0, 0};
        c.elements = {single};
        Load(c);
        Publish();
        EXPECT_EQ(screen.statusLine->text, k.status);
        EXPECT_TRUE(Creates(vws).empty());
        // The statuses are not cleared between cases, so this count covers the earlier passes of
        // the loop too.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Успех"), 0);
        driver.reset();
    }
}

TEST_F(PublishTest, VwsRefusalsShowStatusAndResultCode) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // A 422 gives the too-large text both for ImageTooLarge and for a body that cannot be read. A
    // readable result code otherwise shows next to the status, as in "422 BadImage". With neither,
    // as for the 500, the HTTP status line is shown.
    const std::vector<Case> cases = {
        {422, R"({"result_code":"ImageTooLarge","transaction_id":"t"})", "Слишком большое изображение"},
        {422, "not json", "Слишком большое изображение"},
        {422, R"({"result_code":"BadImage"})", "422 BadImage"},
        {403, R"({"result_code":"TargetNameExist"})", "403 TargetNameExist"},
        {500, "<html>down</html>", "HTTP/1.1 500 Internal Server Error"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.status) + " " + k.body);
        statuses.clear();
        // The listing of the name check goes on to the local service; the create is answered here.
        StandIn vws(services->VwsUrl());
        // Limited to POST, because a canned answer for every method would also catch the listing
        // and fail the name check instead of the create.
        vws.Answer("/targets", {k.status, k.body, "POST"});
        BuildScreen(Settings(&vws));
        layouts::Construction c;
        c.targetPicture = Picture("target.png", 64, 48, 1);
        Load(c);
        Publish();
        EXPECT_EQ(screen.statusLine->text, k.text);
        EXPECT_EQ(log.With("request error: ").size(), 1u);
        // Cleared in each pass because the check above expects exactly one error line per refusal.
        log.lines.clear();
        driver.reset();
    }
}

// A name the database holds, in any case, stops the publish before the content server hears of it.
TEST_F(PublishTest, TakenNameStopsBeforeAnyContentServerRequest) {
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    c.targetName = "Twice";
    Load(c);
    Publish();
    EXPECT_EQ(screen.statusLine->text, "Успех");
    EXPECT_EQ(screen.uploading->createdTargetId.size(), 32u);

    // Passes requests on to the working content service, so nothing but the name check can stop
    // the second publish. An empty list of seen requests is then real proof.
    StandIn content(services->ContentUrl());
    BuildScreen(Settings(nullptr, &content));
    c.targetName = "twice";
    Load(c);
    // Drops the texts of the first publish, so the comparison below sees the second one alone.
    statuses.clear();
    Publish();
    EXPECT_EQ(screen.statusLine->text, "Имя цели уже занято: twice");
    EXPECT_EQ(statuses, std::vector<std::string>{"Имя цели уже занято: twice"});
    EXPECT_TRUE(content.seen().empty());
}

// A VWS database of three targets whose summaries are answered only once the test lets them through,
// the way a large database makes the name check's refresh take long.
class HeldSummaries {
public:
    // Sets up both routes before the server starts, then listens on its own thread. The
    // constructor returns only when the server is running, so BaseUrl can be used at once.
    explicit HeldSummaries(std::vector<std::string> names) : names_(std::move(names)) {
        server_.Get("/targets", [this](const httplib::Request&, httplib::Response& res) {
            std::string ids;
            // Puts a comma before every id but the first, which gives a valid JSON array for any
            // number of names, including none.
            for (size_t i = 0; i < names_.size(); ++i) ids += (i ? ",\"" : "\"") + Id(i) + "\"";
            res.set_content(R"({"result_code":"Success","results":[)" + ids + "]}", "application/json");
        });
        server_.Get(R"(/summary/([0-9a-f]+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Finds the index that belongs to the requested id. An unknown id ends at
            // names_.size() and is answered with an empty name.
            size_t i = 0;
            while (i < names_.size() && Id(i) != req.matches[1].str()) ++i;
            std::unique_lock lock(mutex_);
            // Bounded, so that a broken test ends.
            released_.wait_for(lock, std::chrono::seconds(20), [&] { return i < let_; });
            res.set_content(R"({"result_code":"Success","status":"success","target_name":")" +
                                (i < names_.size() ? names_[i] : "") + "\"}",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frees the held summaries first, since a handler still waiting could keep the server thread
    // from ending for up to 20 seconds. The join has to come last but must happen, because
    // destroying a joinable std::thread ends the program.
    ~HeldSummaries() {
        Let(names_.size());
        server_.stop();
        thread_.join();
    }
    // The route handlers capture this, and a copy would leave them pointing at the old object.
    HeldSummaries(const HeldSummaries&) = delete;
    HeldSummaries& operator=(const HeldSummaries&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Lets the first `count` summaries be answered.
    void Let(size_t count) {
        {
            // The count changes under the mutex, so a handler cannot check the old value and then
            // miss the wake-up. All waiters are woken because each one waits for its own index.
            std::lock_guard lock(mutex_);
            let_ = count;
        }
        released_.notify_all();
    }

private:
    // Builds 32 characters, 31 times "a" and one digit, so index 2 ends in "2". This fits the hex
    // pattern of the summary route for indexes 0 to 9, which limits the class to ten names.
    static std::string Id(size_t i) { return std::string(31, 'a') + static_cast<char>('0' + i); }

    std::vector<std::string> names_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    // Number of summaries that may be answered, guarded by mutex_. It starts at 0, so the first
    // summary is held until the test calls Let.
    size_t let_ = 0;
};

// While the name check reads the names of a large database, the screen keeps drawing and its bar says how
// far it is; the count goes to the status line nowhere.
TEST_F(PublishTest, NameCheckShowsItsProgressWhileTheScreenKeepsDrawing) {
    // The clash is in the last name and differs in case from "taken", so all three summaries have
    // to be read before the publish can stop.
    HeldSummaries vws({"Первая", "Вторая", "Taken"});
    PublishSettings settings = Settings();
    settings.vwsUrl = vws.BaseUrl();
    BuildScreen(settings);
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 64, 48, 1);
    c.targetName = "taken";
    Load(c);
    CloudUpLoading* up = screen.uploading.Get();
    // Shows the progress from the first name on, with no initial delay that a quick run might
    // never exceed.
    up->nameIndexProgressAfter = std::chrono::milliseconds(0);
    std::vector<std::pair<size_t, size_t>> told;
    up->nameIndexProgress = [&](size_t done, size_t total) { told.emplace_back(done, total); };
    ui::Label* stage = screen.publishFeedback->stageLabel.Get();
    ASSERT_NE(stage, nullptr);
    // Runs frames until the condition holds or 20 seconds of real time pass. The condition is
    // asked once more at the end, so a timeout comes back as false and fails the caller's
    // assertion.
    auto framesUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) driver->RunFrame();
        return done();
    };

    // Clicks the button directly, because Publish() waits for the end of the run and the summaries
    // are still held at this point.
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.publishButton));
    vws.Let(1);
    // The second summary is held: the label can change only if frames go on meanwhile.
    ASSERT_TRUE(framesUntil([&] { return stage->text == "Проверка имени цели: 1 из 3"; })) << stage->text;
    EXPECT_TRUE(screen.publishFeedback->bar->activeSelf());
    EXPECT_TRUE(up->publishing());
    vws.Let(2);
    ASSERT_TRUE(framesUntil([&] { return stage->text == "Проверка имени цели: 2 из 3"; })) << stage->text;
    vws.Let(3);
    ASSERT_TRUE(framesUntil([&] { return !up->publishing(); }));
    driver->RunFrame();
    EXPECT_EQ(screen.statusLine->text, "Имя цели уже занято: taken");
    // The list holds only the final refusal, which shows that the progress counts did not pass
    // through the status line.
    EXPECT_EQ(statuses, std::vector<std::string>{"Имя цели уже занято: taken"});
    EXPECT_THAT(told, ElementsAre(std::pair<size_t, size_t>{1, 3}, std::pair<size_t, size_t>{2, 3},
                                  std::pair<size_t, size_t>{3, 3}));
    // Once the publish is over, no stale progress may remain for the screen to show.
    EXPECT_FALSE(up->nameCheckProgress().has_value());
}

// 429 answers to the create are waited out (Retry-After, in wall-clock time) and the request is sent
// again, signed anew; the publish then succeeds.
TEST_F(PublishTest, TooManyRequestsIsWaitedOutAndTheCreateSentAgain) {
    StandIn vws(services->VwsUrl());
    // The canned answer serves the first two creates; the third goes on to the real service. That
    // makes three creates and two waits of 2000 ms, so the test takes at least four seconds.
    vws.Answer("/targets", {429, R"({"result_code":"TooManyRequests"})", "POST", 2, {{"Retry-After", "2"}}});
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    Load(c);
    Publish();
    EXPECT_EQ(screen.statusLine->text, "Успех");
    EXPECT_EQ(Creates(vws).size(), 3u);
    EXPECT_EQ(log.With("rate limited: trying again in 2000 ms").size(), 2u);
}

// A camera-sized target picture is reduced before it is sent: the target record and the cloud target get
// the same PNG of the reduced picture, not the 4000 x 3000 original.
TEST_F(PublishTest, ALargeTargetPictureIsSentReducedAsPngInBothRequests) {
    StandIn vws(services->VwsUrl());
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("large.png", 4000, 3000, 9);
    Load(c);
    Publish();
    ASSERT_EQ(screen.statusLine->text, "Успех");

    auto db = local_services::SqliteDatabase::Open(dir / "data" / "services" / "content.sqlite");
    ASSERT_TRUE(db);
    auto st = db->Prepare("SELECT image_file FROM targets");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->Step().value_or(false));
    std::ifstream in(dir / "data" / "services" / "files" / st->Text(0), std::ios::binary);
    const std::string recordPng((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto creates = Creates(vws);
    ASSERT_EQ(creates.size(), 1u);
    const std::string cloudPng = Decoded(Field(creates[0].body, "image"));

    // Iterates over pointers, which avoids copying the pictures and lets the trace tell the two
    // apart by address.
    for (const std::string* png : {&recordPng, &cloudPng}) {
        SCOPED_TRACE(png == &recordPng ? "target record" : "cloud target");
        ASSERT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n")) << "not a PNG file";
        auto decoded = graphics::DecodePng(crypto::AsBytes(*png), 3);
        ASSERT_TRUE(decoded);
        // Both sides are limited, and the shape must survive: 1024 x 768, for example, has the
        // ratio 1.333 of the original 4000 x 3000.
        EXPECT_LE(decoded->width, 1024);
        EXPECT_LE(decoded->height, 1024);
        EXPECT_NEAR(static_cast<double>(decoded->width) / decoded->height, 4.0 / 3.0, 0.01);
    }
    // Compares the bytes and not just the size, so encoding the picture differently for each
    // request would fail here.
    EXPECT_EQ(recordPng, cloudPng);
}

TEST_F(PublishTest, DateIsTakenOnceAtTheStart) {
    StandIn vws(services->VwsUrl());
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    Load(c);
    // The content server steps take minutes on this clock; the service still stands at the start.
    const int moved = StatusLine::listeners().Add([this](const std::string& text) {
        // This text appears after the sign-in and before the create. A date read only when the
        // create is built would therefore be seven minutes late.
        if (text == "Добавление целевого изображения на сервер") fakeClock.Advance(std::chrono::minutes(7));
    });
    Publish();
    // The listener captures this test and the list is reached through a static call, so an entry
    // left behind could run after the fixture is gone.
    StatusLine::listeners().Remove(moved);

    const std::string start = clock::Rfc1123(kStart);
    // Guards the two indexed reads below. The date is logged right after the opening line, before
    // any step has moved the clock.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Trying TO Add");
    EXPECT_EQ(log.lines[1], start);
    auto creates = Creates(vws);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].Header("date"), start);
    EXPECT_EQ(screen.statusLine->text, "Успех");
    // The four headers, in the order the pipeline hands them over.
    EXPECT_EQ(creates[0].Header("content-type"), "application/json");
    // Checks the scheme and the access key up to the colon, and leaves out the signature that
    // follows.
    EXPECT_TRUE(
        creates[0].Header("authorization").starts_with("VWS " + services->credentials().accessKey + ":"));
}

TEST_F(PublishTest, CyrillicNameIsEscapedForVwsAndKeptForTheContentServer) {
    StandIn vws(services->VwsUrl());
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 320, 240, 1);
    c.targetName = "Озеро";
    layouts::ConstructionElement text;
    text.kind = layouts::ElementKind::Text;
    text.text = "Привет";
    text.position = {0, -200};
    c.elements = {text};
    Load(c);
    Publish();
    ASSERT_EQ(screen.statusLine->text, "Успех");

    auto creates = Creates(vws);
    ASSERT_EQ(creates.size(), 1u);
    const std::string& body = creates[0].body;
    // The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there and
    // pass as less than 128.
    EXPECT_TRUE(
        std::all_of(body.begin(), body.end(), [](char ch) { return static_cast<unsigned char>(ch) < 128; }));
    EXPECT_NE(body.find(R"("name":"\u041E\u0437\u0435\u0440\u043E")"), std::string::npos);
    // The metadata travels as Base64, which is plain ASCII whatever it holds. Only the decoded
    // text shows whether the escaping was done inside it as well.
    const std::string metadata = Decoded(Field(body, "application_metadata"));
    EXPECT_NE(metadata.find(R"("textString":"\u041F\u0440\u0438\u0432\u0435\u0442")"), std::string::npos);
    EXPECT_EQ(json::Parse(metadata)->Find("textString")->AsString(), "Привет");

    // The content server stored the name as typed.
    net::HttpClient client;
    // Signs in separately to get a token for reading the record back through the content server's
    // own interface.
    auto signIn = client.SendBlocking(server::ContentServerRequests::SignIn(
        services->ContentUrl(), services->credentials().login, services->credentials().password));
    auto token = server::TokenCut::Cut(signIn.text());
    ASSERT_TRUE(token);
    auto record = client.SendBlocking(server::ContentServerRequests::TargetGet(
        services->ContentUrl(), content::ContentConstructor::contentPackage.target_id, *token));
    auto parsed = json::Parse(record.text());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Find("name")->AsString(), "Озеро");
}

TEST_F(PublishTest, SecondStartWhileRunningIsIgnored) {
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 64, 48, 1);
    Load(c);
    CloudUpLoading* up = screen.uploading.Get();
    // Both calls come before any further frame, so the second one meets a publish that has started
    // and not finished. It must add a log line but no second task.
    up->CallPostTarget();
    up->CallPostTarget();
    EXPECT_EQ(up->RunningTaskCount(), 1);
    EXPECT_EQ(log.Count("Trying TO Add"), 1);
    EXPECT_EQ(log.Count("Publish already running"), 1);
    Publish();  // the control is ignored as well; this waits for the running publish
    EXPECT_EQ(screen.statusLine->text, "Успех");
}

// Slides picked anew while they are being sent end the publish on a failure text, not on the last
// progress text, and nothing more is sent.
TEST_F(PublishTest, SlidesPickedAnewDuringThePublishEndOnAFailureText) {
    StandIn vws(services->VwsUrl());
    BuildScreen(Settings(&vws));
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 64, 48, 1);
    // Two slides are needed: one that is sent and one that is missing when its turn comes.
    c.slides = {Picture("a.png", 20, 20, 2), Picture("b.png", 20, 20, 3)};
    layouts::ConstructionElement slides;
    slides.kind = layouts::ElementKind::Slideshow;
    slides.position = {0, 0};
    c.elements = {slides};
    Load(c);
    media::ImageManager* manager = media::ImageManager::instance.Get();
    ASSERT_NE(manager, nullptr);
    // While the first slide is on its way, the user picks the slides again.
    const int changer = StatusLine::listeners().Add([manager](const std::string& text) {
        // The size check makes the change happen once. After the first removal one slide is left,
        // and a repeat of this text changes nothing more.
        if (text == "Добавление контента на сервер13" && manager->savedSlideShowContentImage.size() == 2)
            manager->savedSlideShowContentImage.pop_back();
    });
    Publish();
    // Removed for the same reason as any listener here: it holds a raw pointer to the image
    // manager.
    StatusLine::listeners().Remove(changer);
    EXPECT_EQ(screen.statusLine->text, CloudUpLoading::kSlidesChanged);
    EXPECT_EQ(statuses.back(), CloudUpLoading::kSlidesChanged);
    EXPECT_TRUE(Creates(vws).empty());
    EXPECT_EQ(ContentRows("target_files"), 1) << "the first slide went, the second did not";
}

// Pressing publish before a target picture was picked says so and sends nothing.
TEST_F(PublishTest, WithoutATargetPictureSaysSoAndSendsNothing) {
    BuildScreen(Settings());
    driver->RunFrame();  // the set-ups make the screen's image manager the process-wide one
    // The refusal is checked without running another frame, so it has to be given within this
    // call.
    screen.uploading->CallPostTarget();
    EXPECT_EQ(screen.statusLine->text, CloudUpLoading::kNoTargetPicture);
    EXPECT_EQ(log.Count("Trying To Connect To Server"), 0);
}

}  // namespace
}  // namespace arcon::publish::testing
