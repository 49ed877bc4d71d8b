/*
 * Serves a signed HTTP interface to a set of picture targets, with rows in SQLite and pictures in
 * a file store. A routed request passes through Handle, which authenticates it and applies a rate
 * limit before the member handler runs. Handlers work on the database under mutex_; where the file
 * store's lock is needed too, it is taken first. Whether a target is still processing is not
 * stored but worked out by comparing processed_ms with the clock. Successful changes end in
 * NotifyChange, while QueryTargets and CountRecognition answer callers directly rather than over
 * HTTP.
 */
#include "local_services/vws_service.h"

#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "local_services/http_date.h"
#include "local_services/picture_analysis.h"
#include "local_services/picture_decoder.h"
#include "local_services/vws_authorization.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace arcon::local_services {

namespace {

// Both byte limits apply to the decoded data, not to its Base64 text, and are inclusive: a picture
// of exactly 2,359,293 bytes passes and one more byte gives ImageTooLarge.
constexpr size_t kMaxImageBytes = 2'359'293;
constexpr size_t kMaxMetadataBytes = 1'048'575;
constexpr size_t kMaxNameCharacters = 64;
constexpr auto kMaxSkew = std::chrono::minutes(5);

// Run at each Create, so it must stay repeatable. IF NOT EXISTS leaves an existing table as it is,
// so a column added here does not reach a database file that already has the table. The growing
// seq gives listings their creation order.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS targets(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    target_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL UNIQUE,
    width REAL NOT NULL,
    active_flag INTEGER NOT NULL,
    metadata BLOB,
    image_file TEXT NOT NULL,
    picture_hash INTEGER NOT NULL,
    tracking_rating INTEGER NOT NULL,
    flat INTEGER NOT NULL,
    upload_ms INTEGER NOT NULL,
    processed_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS recognitions(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    target_id TEXT NOT NULL REFERENCES targets(target_id) ON DELETE CASCADE,
    at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS recognitions_by_target ON recognitions(target_id, at_ms);
)";

// FindTarget reads these columns by position, 0 for target_id up to 8 for picture_hash, so a
// change of order here must be made there too.
constexpr const char* kTargetColumns =
    "target_id, name, width, active_flag, tracking_rating, flat, upload_ms, processed_ms, picture_hash";

std::string NewHexId() { return crypto::ToHex(crypto::RandomBytes(16)); }

// Builds the whole JSON answer with a fresh transaction id. The optional callback runs while the
// top-level object is still open, so it adds members beside result_code and must close any object
// or array it opens.
void Reply(httplib::Response& res, int status, std::string_view code,
           const std::function<void(json::Writer&)>& more = {}) {
    json::Writer w(json::Escaping::Ascii);
    w.BeginObject().Key("result_code").String(code).Key("transaction_id").String(NewHexId());
    if (more) more(w);
    w.EndObject();
    res.status = status;
    res.set_content(w.Take(), "application/json");
}

size_t CodePoints(std::string_view text) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
    // once at its lead byte: the two bytes C3 A9 count as 1.
    for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

struct MonthBounds {
    int64_t previousStart, currentStart, nextStart;
};

// Gives the starts of the previous, current and next month in UTC as Unix milliseconds. For a time
// in January 2024 they are 1 December 2023, 1 January 2024 and 1 February 2024, as the month
// arithmetic carries into the year.
MonthBounds MonthsAround(ServiceClock::TimePoint now) {
    using namespace std::chrono;
    year_month_day ymd{floor<days>(now)};
    year_month first = ymd.year() / ymd.month();
    auto startOf = [](year_month ym) {
        return duration_cast<milliseconds>(sys_days(ym / day(1)).time_since_epoch()).count();
    };
    return {startOf(first - months(1)), startOf(first), startOf(first + months(1))};
}

struct RecoCounts {
    int64_t total = 0, currentMonth = 0, previousMonth = 0;
};

}  // namespace

struct VwsService::Refusal {
    int status;
    std::string code;
};

struct VwsService::TargetRow {
    std::string id, name;
    double width = 0;
    bool active = true;
    int rating = 0;
    bool flat = false;
    int64_t uploadMs = 0, processedMs = 0;
    uint64_t pictureHash = 0;
};

// An empty optional means the request did not carry that member, which an update takes as "keep
// the stored value". The detail and pictureHash fields are filled only when image is.
struct VwsService::TargetBody {
    std::optional<std::string> name;
    std::optional<double> width;
    std::optional<std::vector<uint8_t>> image;
    std::optional<bool> active;
    bool hasMetadata = false;
    std::optional<std::vector<uint8_t>> metadata;  // empty with hasMetadata: null
    PictureDetail detail;
    uint64_t pictureHash = 0;
};

namespace {

using Refused = std::pair<int, std::string>;

// Reads a create or update body: first the shape (400 Fail), then the picture and the metadata (422).
template <typename Body>
std::expected<Body, Refused> ParseTargetBody(std::string_view text, bool creating) {
    // On success the result holds decoded bytes and measured picture values, ready to be bound. No
    // lock or database is needed here, so callers run it before they lock anything.
    Body body;
    auto parsed = json::Parse(text);
    if (!parsed || !parsed->IsObject()) return std::unexpected(Refused{400, "Fail"});
    const json::Value* image = nullptr;
    const json::Value* metadata = nullptr;
    std::vector<std::string_view> seen;
    for (const auto& [key, value] : parsed->AsObject()) {
        // A repeated member is refused instead of letting one of the two values win. The views in
        // seen point into the parsed document, which outlives them.
        for (auto s : seen)
            if (s == key) return std::unexpected(Refused{400, "Fail"});
        seen.push_back(key);
        if (key == "name") {
            if (!value.IsString()) return std::unexpected(Refused{400, "Fail"});
            size_t n = CodePoints(value.AsString());
            if (n < 1 || n > kMaxNameCharacters) return std::unexpected(Refused{400, "Fail"});
            body.name = value.AsString();
        } else if (key == "width") {
            // Zero, negative and non-finite widths are all refused.
            if (!value.IsNumber() || !std::isfinite(value.AsDouble()) || value.AsDouble() <= 0)
                return std::unexpected(Refused{400, "Fail"});
            body.width = value.AsDouble();
        } else if (key == "image") {
            if (!value.IsString()) return std::unexpected(Refused{400, "Fail"});
            // Only remembered here and decoded after the loop, so that a shape error in a later
            // member wins: a body with an undecodable image followed by a width of -1 gets 400,
            // not 422.
            image = &value;
        } else if (key == "active_flag") {
            if (!value.IsBool()) return std::unexpected(Refused{400, "Fail"});
            body.active = value.AsBool();
        } else if (key == "application_metadata") {
            if (!value.IsString() && !value.IsNull()) return std::unexpected(Refused{400, "Fail"});
            metadata = &value;
        } else {
            return std::unexpected(Refused{400, "Fail"});
        }
    }
    // An update may leave out every member. Even an empty object is accepted, and it still starts
    // a new processing period in UpdateTarget.
    if (creating && (!body.name || !body.width || !image)) return std::unexpected(Refused{400, "Fail"});
    if (image) {
        auto bytes = crypto::Base64Decode(image->AsString());
        if (!bytes) return std::unexpected(Refused{422, "Fail"});
        // The size is checked before the picture is decoded, so an oversized upload costs no
        // decoding and is reported as too large even when it is not a valid picture.
        if (bytes->size() > kMaxImageBytes) return std::unexpected(Refused{422, "ImageTooLarge"});
        auto picture = DecodeGreyPicture(*bytes);
        if (!picture) return std::unexpected(Refused{422, "BadImage"});
        body.detail = MeasureDetail(*picture);
        body.pictureHash = DifferenceHash(*picture);
        body.image = std::move(*bytes);
    }
    if (metadata) {
        // Keeps a null apart from an absent member: null sets hasMetadata with no bytes, which
        // clears the column on update, while an absent member leaves both unset and the column
        // untouched.
        body.hasMetadata = true;
        if (metadata->IsString()) {
            auto bytes = crypto::Base64Decode(metadata->AsString());
            if (!bytes) return std::unexpected(Refused{422, "Fail"});
            if (bytes->size() > kMaxMetadataBytes) return std::unexpected(Refused{422, "MetadataTooLarge"});
            body.metadata = std::move(*bytes);
        }
    }
    return body;
}

}  // namespace

Result<std::unique_ptr<VwsService>> VwsService::Create(VwsServiceOptions options) {
    // Defaults to the system clock. The request times, processing periods and month counts below
    // all read this one clock, so a supplied clock controls them together.
    if (!options.clock) options.clock = std::make_shared<SystemServiceClock>();
    auto db = SqliteDatabase::Open(options.databaseFile);
    if (!db) return std::unexpected(db.error());
    if (auto r = db->Execute(kSchema); !r) return std::unexpected(r.error());
    return std::unique_ptr<VwsService>(new VwsService(std::move(options), std::move(*db)));
}

// Uses the file store given in the options, which other users may share, or makes one of its own
// on filesFolder. The routes are registered here, before Start can be called.
VwsService::VwsService(VwsServiceOptions options, SqliteDatabase db)
    : options_(std::move(options)),
      db_(std::move(db)),
      files_(options_.files ? options_.files : std::make_shared<FileStore>(options_.filesFolder)),
      keyLimiter_(options_.maxRequestsPerSecond),
      addressLimiter_(options_.maxRequestsPerSecond) {
    http_.SetLimits(options_.httpLimits);
    Route();
}

// The route handlers hold a plain pointer to this object, so the server is stopped before the
// members they use are destroyed.
VwsService::~VwsService() { Stop(); }

Result<int> VwsService::Start(int port) { return http_.Start(port); }

Result<int> VwsService::Start(const HttpListen& listen) { return http_.Start(listen); }

void VwsService::Stop() { http_.Stop(); }

int64_t VwsService::NowMs() const { return UnixMs(options_.clock->Now()); }

void VwsService::Route() {
    auto& s = http_.server();
    // Wraps a member handler so that it can be reached only through Handle. A route registered
    // without this wrapper would skip authentication and rate limits.
    auto bind = [this](auto handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res, handler);
        };
    };
    s.Post("/targets", bind(&VwsService::PostTarget));
    s.Get("/targets", bind(&VwsService::ListTargets));
    // The pattern also matches an empty id, so "/targets/" arrives here and is answered with
    // UnknownTarget rather than as a missing route.
    s.Get(R"(/targets/([^/]*))", bind(&VwsService::GetTarget));
    s.Put(R"(/targets/([^/]*))", bind(&VwsService::PutTarget));
    s.Delete(R"(/targets/([^/]*))", bind(&VwsService::DeleteTarget));
    s.Get("/summary", bind(&VwsService::DatabaseSummary));
    s.Get(R"(/summary/([^/]*))", bind(&VwsService::TargetSummary));
    s.Get(R"(/duplicates/([^/]*))", bind(&VwsService::Duplicates));
    // cpp-httplib calls this for error statuses set by the handlers as well, so the test for an
    // empty body is what keeps their own result codes from being replaced.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Answers cpp-httplib makes itself (no route, body too large, unreadable request) get a JSON body
        // too.
        if (res.body.empty()) Reply(res, res.status, "Fail");
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        engine::DebugLog::Log("vws service: a request failed with an exception");
        Reply(res, 500, "Fail");
    });
}

void VwsService::Handle(const httplib::Request& req, httplib::Response& res,
                        void (VwsService::*handler)(const httplib::Request&, httplib::Response&,
                                                    const std::string&)) {
    // A request that fails authentication counts against its client address, a signed one against its
    // access key: unsigned traffic never uses up the budget of the key's owner.
    const auto now = options_.clock->Now();
    // A refused request gets its own reason until its address has used up its allowance, and 429
    // from then on.
    if (auto refusal = Authenticate(req)) {
        if (!addressLimiter_.Allow(req.remote_addr, now)) return Reply(res, 429, "TooManyRequests");
        return Reply(res, refusal->status, refusal->code);
    }
    // Must stay a named string: parts holds views into it, which are still used for the limiter
    // below.
    const std::string authorization = req.get_header_value("Authorization");
    auto parts = ParseVwsAuthorization(authorization);
    if (!keyLimiter_.Allow(parts ? std::string_view(parts->accessKey) : std::string_view(), now))
        return Reply(res, 429, "TooManyRequests");
    // Match 0 is the whole path and match 1 the captured id. Routes without a capture, such as
    // "/summary", pass an empty id.
    std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    (this->*handler)(req, res, id);
}

// Returns nothing when the request is accepted, otherwise the first refusal met. The order decides
// which one a client sees: scheme and shape of the header, date, access key, content type,
// signature, and last the clock difference.
std::optional<VwsService::Refusal> VwsService::Authenticate(const httplib::Request& req) const {
    if (!req.has_header("Authorization")) return Refusal{401, "AuthenticationFailure"};
    const std::string authorization = req.get_header_value("Authorization");
    auto parts = ParseVwsAuthorization(authorization);
    if (!parts && parts.error().code == ErrorCode::Refused) return Refusal{401, "AuthenticationFailure"};
    if (!parts) return Refusal{400, "Fail"};
    std::string_view accessKey = parts->accessKey;
    std::string_view signature = parts->signature;

    // The date is kept as received because the signature covers its exact text; the parsed time
    // serves only the check of the clock difference at the end.
    const std::string date = req.get_header_value("Date");
    auto sent = ParseHttpDate(date);
    if (!sent) return Refusal{400, "Fail"};
    // Compared in constant time, as is the signature below, so that the time taken does not tell
    // how much of a guess matched.
    if (!crypto::ConstantTimeEqual(accessKey, options_.accessKey)) return Refusal{400, "Fail"};

    const bool hasBody = req.method == "POST" || req.method == "PUT";
    const std::string contentType = req.get_header_value("Content-Type");
    // POST and PUT must name their content type. For other methods it may be absent, and an empty
    // line then takes its place in the signed text.
    if (hasBody && contentType.empty()) return Refusal{401, "AuthenticationFailure"};

    // The signed path is the one sent, before any query string and before percent-decoding.
    std::string_view path = req.target;
    // Without a '?' find returns npos and the whole path is kept. A GET of "/targets?x=1" signs
    // five lines: GET, the MD5 of the body, the content type or an empty line, the date, and
    // "/targets".
    path = path.substr(0, path.find('?'));
    std::string toSign = req.method + "\n" + crypto::Md5Hex(req.body) + "\n" + contentType + "\n" + date +
                         "\n" + std::string(path);
    std::string expected = crypto::HmacSha1Base64(options_.secretKey, toSign);
    if (!crypto::ConstantTimeEqual(expected, signature)) return Refusal{401, "AuthenticationFailure"};

    // Checked after the signature, so RequestTimeTooSkewed goes only to correctly signed requests.
    // The limit holds in both directions, and a difference of exactly five minutes still passes.
    auto skew = options_.clock->Now() - *sent;
    if (skew > kMaxSkew || skew < -kMaxSkew) return Refusal{403, "RequestTimeTooSkewed"};
    return std::nullopt;
}

// With processedMs at 5000 the status is "processing" at 4999 and final from 5000 on, with no job
// needed to change the row. DatabaseSummary and Duplicates repeat this rule in SQL, so all three
// must change together.
std::string VwsService::StatusOf(const TargetRow& row, int64_t nowMs) const {
    if (nowMs < row.processedMs) return "processing";
    return row.flat ? "failed" : "success";
}

// Has three outcomes: an error when the query fails, an empty optional when no row has the id, or
// the row. The caller must hold mutex_.
Result<std::optional<VwsService::TargetRow>> VwsService::FindTarget(const std::string& id) {
    auto st = db_.Prepare(std::string("SELECT ") + kTargetColumns + " FROM targets WHERE target_id = ?1");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, id);
    auto row = st->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<TargetRow>();
    TargetRow t;
    t.id = st->Text(0);
    t.name = st->Text(1);
    t.width = st->Real(2);
    t.active = st->Int(3) != 0;
    t.rating = static_cast<int>(st->Int(4));
    t.flat = st->Int(5) != 0;
    t.uploadMs = st->Int(6);
    t.processedMs = st->Int(7);
    // SQLite integers are signed, so the hash is stored as int64_t and cast back here. The bits
    // survive both ways: a hash with all 64 bits set is stored as -1 and read back unchanged.
    t.pictureHash = static_cast<uint64_t>(st->Int(8));
    return std::optional<TargetRow>(std::move(t));
}

namespace {

// Counts for one target, or for all when targetId is null. The caller must hold mutex_.
Result<RecoCounts> CountRecognitions(SqliteDatabase& db, const std::string* targetId,
                                     ServiceClock::TimePoint now) {
    MonthBounds m = MonthsAround(now);
    // Each month includes its start and excludes its end, so a recognition at midnight UTC on 1
    // March belongs to March alone. SUM over no rows gives NULL, which COALESCE turns into 0; the
    // aggregate yields a row even for an empty table.
    std::string sql =
        "SELECT COUNT(*), COALESCE(SUM(at_ms >= ?1 AND at_ms < ?2), 0), "
        "COALESCE(SUM(at_ms >= ?3 AND at_ms < ?1), 0) FROM recognitions";
    if (targetId) sql += " WHERE target_id = ?4";
    auto st = db.Prepare(sql);
    if (!st) return std::unexpected(st.error());
    st->Bind(1, m.currentStart).Bind(2, m.nextStart).Bind(3, m.previousStart);
    // Parameter 4 exists only when the WHERE clause was added, so it is bound under the same
    // condition.
    if (targetId) st->Bind(4, *targetId);
    auto row = st->Step();
    if (!row) return std::unexpected(row.error());
    return RecoCounts{st->Int(0), st->Int(1), st->Int(2)};
}

void Internal(httplib::Response& res, const Error& e) {
    engine::DebugLog::Log("vws service: " + e.message);
    Reply(res, 500, "Fail");
}

// Whether a target uses the stored file; on a failed query, yes, so that nothing is removed in doubt.
bool RefersToLocked(SqliteDatabase& db, std::string_view hash) {
    // The caller must hold mutex_; RefersTo is the form that takes the lock itself.
    auto st = db.Prepare("SELECT 1 FROM targets WHERE image_file = ?1 LIMIT 1");
    if (!st) return true;
    st->Bind(1, hash);
    auto row = st->Step();
    return !row || *row;
}

}  // namespace

void VwsService::PostTarget(const httplib::Request& req, httplib::Response& res, const std::string&) {
    // Decoding and measuring the picture happens before the locks, so a large upload does not hold
    // up other requests.
    auto body = ParseTargetBody<TargetBody>(req.body, true);
    if (!body) return Reply(res, body.error().first, body.error().second);
    // The picture is stored only once every check has passed, under the store's lock so that no sweep
    // removes it before its row is written.
    std::lock_guard filesLock(files_->mutex());
    std::lock_guard lock(mutex_);
    // Looking the name up first refuses a duplicate before its picture is stored. The UNIQUE
    // constraint still stands behind it, and a violation at the insert gets the same answer.
    auto taken = db_.Prepare("SELECT 1 FROM targets WHERE name = ?1");
    if (!taken) return Internal(res, taken.error());
    taken->Bind(1, *body->name);
    auto exists = taken->Step();
    if (!exists) return Internal(res, exists.error());
    if (*exists) return Reply(res, 403, "TargetNameExist");

    auto file = files_->Put(*body->image);
    if (!file) return Internal(res, file.error());
    const int64_t now = NowMs();
    const std::string id = NewHexId();
    auto st = db_.Prepare(
        "INSERT INTO targets(target_id, name, width, active_flag, metadata, image_file, picture_hash, "
        "tracking_rating, flat, upload_ms, processed_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11)");
    if (!st) return Internal(res, st.error());
    // A target created without active_flag is active.
    st->Bind(1, id).Bind(2, *body->name).Bind(3, *body->width).Bind(4, int64_t{body->active.value_or(true)});
    if (body->metadata)
        st->BindBlob(5, *body->metadata);
    else
        st->BindNull(5);
    st->Bind(6, *file)
        .Bind(7, static_cast<int64_t>(body->pictureHash))
        .Bind(8, int64_t{body->detail.trackingRating})
        .Bind(9, int64_t{body->detail.flat})
        .Bind(10, now)
        .Bind(11, now + options_.processingTime.count());
    if (auto r = st->Run(); !r) {
        // The store may have returned a file that another target already uses, so after a failed
        // insert it is removed only if no row refers to it.
        if (!RefersToLocked(db_, *file)) files_->Remove(*file);
        if (IsConstraintError(r.error())) return Reply(res, 403, "TargetNameExist");
        return Internal(res, r.error());
    }
    Reply(res, 201, "TargetCreated", [&](json::Writer& w) { w.Key("target_id").String(id); });
    NotifyChange();
}

void VwsService::ListTargets(const httplib::Request&, httplib::Response& res, const std::string&) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT target_id FROM targets ORDER BY seq");
    if (!st) return Internal(res, st.error());
    std::vector<std::string> ids;
    // All ids are gathered before the answer is built, so a query that fails part way gives a
    // clean 500 rather than a shortened list.
    for (;;) {
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        if (!*row) break;
        ids.push_back(st->Text(0));
    }
    Reply(res, 200, "Success", [&](json::Writer& w) {
        w.Key("results").BeginArray();
        for (const auto& id : ids) w.String(id);
        w.EndArray();
    });
}

void VwsService::GetTarget(const httplib::Request&, httplib::Response& res, const std::string& id) {
    std::lock_guard lock(mutex_);
    auto target = FindTarget(id);
    if (!target) return Internal(res, target.error());
    // The outer result was checked for a query error above; this tests the inner optional, which
    // is empty for an unknown id.
    if (!*target) return Reply(res, 404, "UnknownTarget");
    const TargetRow& t = **target;
    const std::string status = StatusOf(t, NowMs());
    Reply(res, 200, "Success", [&](json::Writer& w) {
        w.Key("target_record").BeginObject();
        w.Key("target_id").String(t.id).Key("active_flag").Bool(t.active).Key("name").String(t.name);
        w.Key("width").Double(t.width);
        // The stored rating is already known at upload but is reported as 0 until processing ends.
        w.Key("tracking_rating").Int(status == "processing" ? 0 : t.rating).Key("reco_rating").String("");
        w.EndObject();
        w.Key("status").String(status);
    });
}

void VwsService::PutTarget(const httplib::Request& req, httplib::Response& res, const std::string& id) {
    auto body = ParseTargetBody<TargetBody>(req.body, false);
    if (!body) return Reply(res, body.error().first, body.error().second);
    // UpdateTarget reports the replaced file here instead of releasing it, because Release takes
    // the same two locks and so has to run after this block has let them go.
    std::optional<std::string> released;
    {
        std::lock_guard filesLock(files_->mutex());
        std::lock_guard lock(mutex_);
        UpdateTarget(req, res, id, *body, released);
    }
    if (released) Release(*released);
}

// Expects the caller to hold the file store's lock and mutex_. It sets released only when the
// update succeeded and the old file was replaced by a different one.
void VwsService::UpdateTarget(const httplib::Request&, httplib::Response& res, const std::string& id,
                              TargetBody& bodyValue, std::optional<std::string>& released) {
    TargetBody* body = &bodyValue;
    auto target = FindTarget(id);
    if (!target) return Internal(res, target.error());
    if (!*target) return Reply(res, 404, "UnknownTarget");
    const int64_t now = NowMs();
    // Refuses both "processing" and "failed", so a target whose picture was rated flat cannot be
    // given a better one through an update.
    if (StatusOf(**target, now) != "success") return Reply(res, 403, "TargetStatusNotSuccess");
    if (body->name) {
        // The target itself is left out of the search, so sending its current name again is not a
        // conflict.
        auto taken = db_.Prepare("SELECT 1 FROM targets WHERE name = ?1 AND target_id <> ?2");
        if (!taken) return Internal(res, taken.error());
        taken->Bind(1, *body->name).Bind(2, id);
        auto exists = taken->Step();
        if (!exists) return Internal(res, exists.error());
        if (*exists) return Reply(res, 403, "TargetNameExist");
    }
    std::optional<std::string> file;
    std::string previousFile;
    if (body->image) {
        // Must be read before the UPDATE overwrites the column. If the lookup finds nothing,
        // previousFile stays empty and no file is released.
        auto old = db_.Prepare("SELECT image_file FROM targets WHERE target_id = ?1");
        if (!old) return Internal(res, old.error());
        old->Bind(1, id);
        if (auto row = old->Step(); row && *row) previousFile = old->Text(0);
        auto stored = files_->Put(*body->image);
        if (!stored) return Internal(res, stored.error());
        file = *stored;
    }

    // Absent members keep their stored value: COALESCE with a NULL parameter leaves the column as it is.
    auto st = db_.Prepare(
        "UPDATE targets SET name = COALESCE(?1, name), width = COALESCE(?2, width), "
        "active_flag = COALESCE(?3, active_flag), metadata = CASE WHEN ?4 THEN ?5 ELSE metadata END, "
        "image_file = COALESCE(?6, image_file), picture_hash = COALESCE(?7, picture_hash), "
        "tracking_rating = COALESCE(?8, tracking_rating), flat = COALESCE(?9, flat), processed_ms = ?10 "
        "WHERE target_id = ?11");
    if (!st) return Internal(res, st.error());
    body->name ? st->Bind(1, *body->name) : st->BindNull(1);
    body->width ? st->Bind(2, *body->width) : st->BindNull(2);
    body->active ? st->Bind(3, int64_t{*body->active}) : st->BindNull(3);
    // Metadata needs a flag of its own because NULL is a valid new value, which COALESCE would
    // take for "keep". With the flag at 1 and parameter 5 NULL the column is cleared; with 0 it is
    // kept.
    st->Bind(4, int64_t{body->hasMetadata});
    body->metadata ? st->BindBlob(5, *body->metadata) : st->BindNull(5);
    // The file, hash, rating and flat flag all derive from one picture, so they are replaced
    // together or not at all.
    if (file) {
        st->Bind(6, *file)
            .Bind(7, static_cast<int64_t>(body->pictureHash))
            .Bind(8, int64_t{body->detail.trackingRating})
            .Bind(9, int64_t{body->detail.flat});
    } else {
        st->BindNull(6).BindNull(7).BindNull(8).BindNull(9);
    }
    // Set on every update, even one that changes only the name, so the target reads as
    // "processing" again and refuses further updates until the period ends.
    st->Bind(10, now + options_.processingTime.count()).Bind(11, id);
    if (auto r = st->Run(); !r) {
        if (file && !RefersToLocked(db_, *file)) files_->Remove(*file);
        if (IsConstraintError(r.error())) return Reply(res, 403, "TargetNameExist");
        return Internal(res, r.error());
    }
    // Uploading the same picture again can give the same file name, and releasing it then would
    // drop the file the row still uses.
    if (file && !previousFile.empty() && previousFile != *file) released = previousFile;
    Reply(res, 200, "Success");
    NotifyChange();
}

void VwsService::DeleteTarget(const httplib::Request&, httplib::Response& res, const std::string& id) {
    std::string released;
    {
        std::lock_guard lock(mutex_);
        auto target = FindTarget(id);
        if (!target) return Internal(res, target.error());
        if (!*target) return Reply(res, 404, "UnknownTarget");
        // Unlike an update, a delete is allowed for a failed target; only one still processing is
        // refused.
        if (StatusOf(**target, NowMs()) == "processing") return Reply(res, 403, "TargetStatusProcessing");
        auto file = db_.Prepare("SELECT image_file FROM targets WHERE target_id = ?1");
        if (!file) return Internal(res, file.error());
        file->Bind(1, id);
        // The file name is read while the row still exists, since nothing else here records which
        // file the target used.
        if (auto row = file->Step(); row && *row) released = file->Text(0);
        auto st = db_.Prepare("DELETE FROM targets WHERE target_id = ?1");
        if (!st) return Internal(res, st.error());
        st->Bind(1, id);
        if (auto r = st->Run(); !r) return Internal(res, r.error());
    }
    // Runs after the block above has released mutex_, which Release may take itself.
    if (!released.empty()) Release(released);
    Reply(res, 200, "Success");
    NotifyChange();
}

// With a fileReleased callback the decision is left to its owner. Otherwise the use is checked
// again under both locks, because another target may have taken up the same picture since the
// caller let go. Callers must hold neither lock.
void VwsService::Release(const std::string& hash) {
    if (options_.fileReleased) {
        options_.fileReleased(hash);
        return;
    }
    std::lock_guard filesLock(files_->mutex());
    std::lock_guard lock(mutex_);
    if (!RefersToLocked(db_, hash)) files_->Remove(hash);
}

// Adds to the set without clearing it, so one set can gather the files of several users. After an
// error it may hold only some of the names and must not be read as complete.
Result<void> VwsService::CollectFiles(std::set<std::string, std::less<>>& hashes) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT DISTINCT image_file FROM targets");
    if (!st) return std::unexpected(st.error());
    for (;;) {
        auto row = st->Step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        hashes.insert(st->Text(0));
    }
}

Result<bool> VwsService::RefersTo(std::string_view hash) {
    std::lock_guard lock(mutex_);
    return RefersToLocked(db_, hash);
}

void VwsService::DatabaseSummary(const httplib::Request&, httplib::Response& res, const std::string&) {
    std::lock_guard lock(mutex_);
    // Puts each target in exactly one of four groups: a flat target that is past processing counts
    // as failed whether or not it is active, and one still processing counts as nothing else.
    auto st = db_.Prepare(
        "SELECT COALESCE(SUM(processed_ms <= ?1 AND flat = 0 AND active_flag <> 0), 0), "
        "COALESCE(SUM(processed_ms <= ?1 AND flat = 0 AND active_flag = 0), 0), "
        "COALESCE(SUM(processed_ms <= ?1 AND flat <> 0), 0), COALESCE(SUM(processed_ms > ?1), 0) FROM "
        "targets");
    if (!st) return Internal(res, st.error());
    st->Bind(1, NowMs());
    auto row = st->Step();
    if (!row) return Internal(res, row.error());
    int64_t active = st->Int(0), inactive = st->Int(1), failed = st->Int(2), processing = st->Int(3);
    auto counts = CountRecognitions(db_, nullptr, options_.clock->Now());
    if (!counts) return Internal(res, counts.error());
    Reply(res, 200, "Success", [&](json::Writer& w) {
        w.Key("name").String(options_.databaseName);
        w.Key("active_images")
            .Int(active)
            .Key("inactive_images")
            .Int(inactive)
            .Key("failed_images")
            .Int(failed);
        w.Key("processing_images").Int(processing);
        w.Key("total_recos").Int(counts->total).Key("current_month_recos").Int(counts->currentMonth);
        w.Key("previous_month_recos").Int(counts->previousMonth);
    });
}

void VwsService::TargetSummary(const httplib::Request&, httplib::Response& res, const std::string& id) {
    std::lock_guard lock(mutex_);
    auto target = FindTarget(id);
    if (!target) return Internal(res, target.error());
    if (!*target) return Reply(res, 404, "UnknownTarget");
    const TargetRow& t = **target;
    // One reading of the clock serves both the month counts and the status, so the two cannot fall
    // on different sides of a boundary.
    auto now = options_.clock->Now();
    auto counts = CountRecognitions(db_, &t.id, now);
    if (!counts) return Internal(res, counts.error());
    const std::string status = StatusOf(t, UnixMs(now));
    Reply(res, 200, "Success", [&](json::Writer& w) {
        w.Key("database_name").String(options_.databaseName).Key("target_name").String(t.name);
        w.Key("upload_date").String(FormatIsoDay(SystemTime(std::chrono::milliseconds(t.uploadMs))));
        w.Key("active_flag").Bool(t.active).Key("status").String(status);
        w.Key("tracking_rating").Int(status == "processing" ? 0 : t.rating).Key("reco_rating").String("");
        w.Key("total_recos").Int(counts->total).Key("current_month_recos").Int(counts->currentMonth);
        w.Key("previous_month_recos").Int(counts->previousMonth);
    });
}

void VwsService::Duplicates(const httplib::Request&, httplib::Response& res, const std::string& id) {
    std::lock_guard lock(mutex_);
    auto target = FindTarget(id);
    if (!target) return Internal(res, target.error());
    if (!*target) return Reply(res, 404, "UnknownTarget");
    // Only active targets that processed successfully are candidates, in creation order. The
    // target asked about is left out but need not meet these conditions itself.
    auto st = db_.Prepare(
        "SELECT target_id, picture_hash FROM targets WHERE target_id <> ?1 AND active_flag <> 0 AND flat = 0 "
        "AND processed_ms <= ?2 ORDER BY seq");
    if (!st) return Internal(res, st.error());
    st->Bind(1, id).Bind(2, NowMs());
    std::vector<std::string> similar;
    for (;;) {
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        if (!*row) break;
        // Counts the bits in which the two hashes differ: 1011 and 1001 differ in one. A distance
        // equal to the limit still counts as similar.
        if (HammingDistance(static_cast<uint64_t>(st->Int(1)), (*target)->pictureHash) <= kNearIdenticalBits)
            similar.push_back(st->Text(0));
    }
    Reply(res, 200, "Success", [&](json::Writer& w) {
        w.Key("similar_targets").BeginArray();
        for (const auto& s : similar) w.String(s);
        w.EndArray();
    });
}

// Returns inactive, flat and still processing targets as well, with the values needed to tell them
// apart, and leaves the choice to the caller.
Result<std::vector<VwsService::QueryTarget>> VwsService::QueryTargets() {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        "SELECT target_id, image_file, active_flag, flat, processed_ms FROM targets ORDER BY seq");
    if (!st) return std::unexpected(st.error());
    std::vector<QueryTarget> targets;
    for (;;) {
        auto row = st->Step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        targets.push_back(
            QueryTarget{st->Text(0), st->Text(1), st->Int(2) != 0, st->Int(3) != 0, st->Int(4)});
    }
    return targets;
}

// Looks up the target's data and records the recognition under one lock, so the target cannot be
// deleted in between. An unknown id gives an empty optional and records nothing; if the insert
// fails, the caller gets the error and no data.
Result<std::optional<VwsService::TargetData>> VwsService::CountRecognition(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT name, upload_ms, metadata FROM targets WHERE target_id = ?1");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, id);
    auto row = st->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<TargetData>();
    TargetData data{st->Text(0), st->Int(1), std::nullopt};
    // NULL stays an empty optional, which keeps a target without metadata apart from one whose
    // metadata is zero bytes long.
    if (!st->IsNull(2)) data.metadata = st->Blob(2);
    auto insert = db_.Prepare("INSERT INTO recognitions(target_id, at_ms) VALUES(?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    insert->Bind(1, id).Bind(2, NowMs());
    if (auto r = insert->Run(); !r) return std::unexpected(r.error());
    return std::optional<TargetData>(std::move(data));
}

// Replaces the earlier listener; an empty function turns notification off.
void VwsService::SetChangeListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    changeListener_ = std::move(listener);
}

// The listener is copied and then called without listenerMutex_, so it may itself call
// SetChangeListener. A listener replaced at that moment can still run once more. PostTarget and
// UpdateTarget call this with mutex_ held, so a listener should note the change and leave calls
// such as QueryTargets for later.
void VwsService::NotifyChange() {
    std::function<void()> listener;
    {
        std::lock_guard lock(listenerMutex_);
        listener = changeListener_;
    }
    if (listener) listener();
}

}  // namespace arcon::local_services
