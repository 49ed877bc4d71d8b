#include "publish_fixture.h"

#include <fstream>

#include "layouts/construction_loader.h"
#include "local_services/sqlite_database.h"
#include "platform/crypto/crypto.h"
#include "platform/graphics/png_codec.h"
#include "publish/status_line.h"

namespace arcon::publish::testing {

std::string SeenRequest::Header(const std::string& name) const {
    // Header names compare without regard to case in httplib. A missing header and an empty one
    // both give an empty string.
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

StandIn::StandIn(std::string forwardTo) : forwardTo_(std::move(forwardTo)) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    // One request per connection, so that stopping does not wait out a kept-alive one.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Bound already: connections wait in the backlog until the loop runs.
    while (!server_.is_running()) std::this_thread::yield();
}

StandIn::~StandIn() {
    // The handlers use the members through this, so the thread must have ended before those are
    // destroyed.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void StandIn::Answer(const std::string& path, Canned answer) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(path, std::move(answer));
}

std::vector<SeenRequest> StandIn::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void StandIn::Handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<Canned> canned;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.headers, req.body});
        // No break: a later entry overwrites an earlier match, so the latest one wins. With an
        // unlimited answer followed by one with times 1, the first request gets the second answer,
        // its count drops to 0, and later requests get the first.
        for (auto& [path, answer] : answers_) {
            if (path != req.path || (!answer.method.empty() && answer.method != req.method) ||
                answer.times == 0)
                continue;
            canned = answer;
        }
        for (auto& [path, answer] : answers_)
            if (canned && path == req.path && answer.method == canned->method && answer.times > 0)
                --answer.times;
    }
    if (canned || forwardTo_.empty()) {
        res.status = canned ? canned->status : 404;
        if (canned)
            for (const auto& [name, value] : canned->headers) res.set_header(name, value);
        res.set_content(canned ? canned->body : "", "application/json");
        return;
    }
    // The lock is released by now, so a slow upstream does not hold up seen() or other requests.
    httplib::Client client(forwardTo_);
    httplib::Headers headers;
    // The client sets Host and Content-Length itself, and the address and port entries are added
    // by the httplib server, not sent by the caller. Others, Authorization included, pass on
    // unchanged.
    for (const auto& [name, value] : req.headers) {
        if (name == "Host" || name == "Content-Length" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
            name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        headers.emplace(name, value);
    }
    const std::string type = req.get_header_value("Content-Type");
    httplib::Result answer = req.method == "POST"     ? client.Post(req.path, headers, req.body, type)
                             : req.method == "PUT"    ? client.Put(req.path, headers, req.body, type)
                             : req.method == "DELETE" ? client.Delete(req.path, headers)
                                                      : client.Get(req.path, headers);
    if (!answer) {
        res.status = 502;
        return;
    }
    res.status = answer->status;
    res.set_content(answer->body, "application/json");
}

void WritePicture(const std::filesystem::path& file, int width, int height, uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p =
                &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            // The shift keeps the top 8 bits of the state as noise over the ramp. At width 320, x
            // = 160 gives 160 * 255 / 320 = 127 before the XOR.
            p[0] = static_cast<uint8_t>((x * 255) / width ^ (state >> 24));
            p[1] = static_cast<uint8_t>((y * 255) / height);
            // Squares of 8 pixels alternate between 0 and 200; the seed adds at most 49, so the
            // sum stays within a byte (249).
            p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 200 + (seed % 50));
        }
    }
    auto png = graphics::EncodePng(pixels, width, height, 3, graphics::RowOrder::TopFirst);
    ASSERT_TRUE(png);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

void PublishTest::SetUp() {
    scopedClock.emplace(fakeClock);
    content::ContentConstructor::contentPackage = {};
    dir = std::filesystem::temp_directory_path() /
          ("arcon-publish-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    std::filesystem::create_directories(dir);
    local_services::LocalServicesOptions options;
    options.dataDir = dir / "data";
    options.clock = serviceClock;
    options.passwordIterations = 1000;
    auto started = local_services::LocalServices::Start(options);
    // A failure here ends SetUp with services still null; GoogleTest runs TearDown all the same,
    // hence its check.
    ASSERT_TRUE(started) << started.error().message;
    services = std::move(*started);
    listener = StatusLine::listeners().Add([this](const std::string& text) { statuses.push_back(text); });
}

void PublishTest::TearDown() {
    // The listener captures this, so it must not stay registered once the fixture is gone.
    StatusLine::listeners().Remove(listener);
    driver.reset();
    if (services) services->Stop();
    services.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

PublishSettings PublishTest::Settings(const StandIn* vws, const StandIn* content) const {
    PublishSettings s;
    s.vwsUrl = vws ? vws->BaseUrl() : services->VwsUrl();
    s.accessKey = services->credentials().accessKey;
    s.secretKey = services->credentials().secretKey;
    s.contentUrl = content ? content->BaseUrl() : services->ContentUrl();
    s.contentLogin = services->credentials().login;
    s.contentPassword = services->credentials().password;
    return s;
}

void PublishTest::BuildScreen(const PublishSettings& settings) {
    driver = std::make_unique<headless::HeadlessDriver>();
    screen = layouts::ConstructorScreen::Build(driver->canvas(), settings);
}

void PublishTest::Load(const layouts::Construction& construction) {
    // Calling BuildScreen first keeps its settings; otherwise the defaults go straight to the
    // local services.
    if (!driver) BuildScreen(Settings());
    layouts::ConstructionLoader loader(*driver, screen, picker);
    auto loaded = loader.Load(construction);
    ASSERT_TRUE(loaded) << loaded.error().message;
    // Drops what loading itself produced, so tests see what follows it.
    statuses.clear();
    log.lines.clear();
}

void PublishTest::Publish() { ASSERT_TRUE(layouts::RunPublish(*driver, screen, std::chrono::minutes(2))); }

std::filesystem::path PublishTest::Picture(const std::string& name, int width, int height, uint32_t seed) {
    std::filesystem::path file = dir / name;
    WritePicture(file, width, height, seed);
    return file;
}

int64_t PublishTest::ContentRows(const std::string& table) {
    auto db = local_services::SqliteDatabase::Open(dir / "data" / "services" / "content.sqlite");
    EXPECT_TRUE(db);
    if (!db) return -1;
    auto st = db->Prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(st);
    // COUNT(*) yields one row even for an empty table, so no row means failure; -1 keeps that
    // apart from a count of 0.
    if (!st || !st->Step().value_or(false)) return -1;
    return st->Int(0);
}

}  // namespace arcon::publish::testing
