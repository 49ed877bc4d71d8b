/*
 * Serves sign-in, target records and their files over HTTP, with rows in SQLite and file bytes in
 * a FileStore that the rows refer to by hash. A successful sign-in yields a token; the other
 * routes pass through SignedForm, which parses the form and resolves the token to a login before
 * the handler does its own work. mutex_ guards the one database connection shared by the request
 * handlers. The two adding handlers also hold the file store's mutex, taken before mutex_, and
 * that order has to be kept. A database or file failure that stops a request is logged and
 * answered with a general 500.
 */
#include "local_services/content_service.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "local_services/form_fields.h"
#include "local_services/http_date.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/json/writer.h"

namespace arcon::local_services {

namespace {

// Run on every start, which IF NOT EXISTS makes harmless for existing tables; a new column
// therefore cannot be added just by editing this text, it needs a step like kOwnerColumn. Tokens
// are kept as hashes, and a null image_file or file means a record without content.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS users(
    login TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    iterations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
    token_hash TEXT PRIMARY KEY,
    login TEXT NOT NULL,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS targets(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    vuforia_target_id TEXT NOT NULL,
    city_id INTEGER NOT NULL,
    position TEXT NOT NULL,
    size INTEGER NOT NULL,
    image_file TEXT,
    available_to TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    customer_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS target_files(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    target_id INTEGER NOT NULL,
    file TEXT,
    original_name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    created_at TEXT NOT NULL);
)";

// Records made before owners were kept have none: they stay readable by id and are listed to no login.
constexpr const char* kOwnerColumn = "ALTER TABLE targets ADD COLUMN owner TEXT";

// A listing answers at most this many records a request; the client asks again from `next_offset`.
constexpr int64_t kDefaultListLimit = 100;
constexpr int64_t kMaxListLimit = 500;

constexpr size_t kHashLength = 32;
constexpr size_t kSaltLength = 16;
constexpr size_t kMaxLoginLength = 64;
constexpr size_t kSmallFormBytes = size_t{64} * 1024;

void ReplyJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void ReplyError(httplib::Response& res, int status, std::string_view message) {
    json::Writer w(json::Escaping::Ascii);
    w.BeginObject().Key("result").String("error").Key("message").String(message).EndObject();
    ReplyJson(res, status, w.Take());
}

void Unauthorized(httplib::Response& res) { ReplyJson(res, 401, R"({"result":"unauthorized"})"); }

// The record id that a route's pattern captured; none when it is not a number.
std::optional<int64_t> PathId(const httplib::Request& req) {
    if (req.matches.size() < 2) return std::nullopt;
    try {
        // Throws when the digits do not fit 64 bits: 99999999999999999999 matches the route
        // pattern but ends up as none, which the handlers answer with 404.
        return std::stoll(std::string(req.matches[1]));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The detail goes to the log, and the client is told nothing beyond a general message.
void Internal(httplib::Response& res, const Error& e) {
    engine::DebugLog::Log("content service: " + e.message);
    ReplyError(res, 500, "internal error");
}

std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Whether a record uses the stored file; on a failed query, yes, so that nothing is removed in doubt.
bool RefersToLocked(SqliteDatabase& db, std::string_view hash) {
    auto st = db.Prepare(
        "SELECT 1 FROM targets WHERE image_file = ?1 UNION ALL SELECT 1 FROM target_files WHERE file = ?1 "
        "LIMIT 1");
    if (!st) return true;
    st->Bind(1, hash);
    auto row = st->Step();
    return !row || *row;
}

void WriteId(httplib::Response& res, int64_t id) {
    json::Writer w(json::Escaping::Ascii);
    w.BeginObject().Key("id").Int(id).EndObject();
    ReplyJson(res, 200, w.Take());
}

// Runs a record's INSERT and answers with the new record's id; when the insert fails, the file stored
// for it goes again unless another record uses it. Callers hold the files' and the database's locks.
void InsertReplyingId(SqliteDatabase& db, FileStore& files, SqliteStatement& insert,
                      const std::optional<std::string>& stored, httplib::Response& res) {
    // The same file may already serve an older record, so a failed insert removes it only when no
    // row names it; the failed row itself is not in the table and does not count.
    if (auto r = insert.Run(); !r) {
        if (stored && !RefersToLocked(db, *stored)) files.Remove(*stored);
        return Internal(res, r.error());
    }
    // last_insert_rowid belongs to the connection, so the lock held by the caller is what keeps
    // another handler's insert from changing it in between.
    auto id = db.Prepare("SELECT last_insert_rowid()");
    if (!id) return Internal(res, id.error());
    if (auto row = id->Step(); !row) return Internal(res, row.error());
    WriteId(res, id->Int(0));
}

}  // namespace

Result<std::unique_ptr<ContentService>> ContentService::Create(ContentServiceOptions options) {
    if (!options.clock) options.clock = std::make_shared<SystemServiceClock>();
    // PBKDF2 needs at least one round, so zero or a negative setting becomes 1.
    if (options.passwordIterations < 1) options.passwordIterations = 1;
    auto db = SqliteDatabase::Open(options.databaseFile);
    if (!db) return std::unexpected(db.error());
    if (auto r = db->Execute(kSchema); !r) return std::unexpected(r.error());
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the column is looked for first. A fresh database
    // takes this path too, because kSchema creates targets without owner; later starts find it and
    // skip the ALTER.
    auto hasOwner = db->Prepare("SELECT 1 FROM pragma_table_info('targets') WHERE name = 'owner'");
    if (!hasOwner) return std::unexpected(hasOwner.error());
    auto found = hasOwner->Step();
    if (!found) return std::unexpected(found.error());
    if (!*found)
        if (auto r = db->Execute(kOwnerColumn); !r) return std::unexpected(r.error());
    return std::unique_ptr<ContentService>(new ContentService(std::move(options), std::move(*db)));
}

// files_ is built from options_, since the parameter has been moved from by then; options_ must
// therefore stay declared before files_. A file store passed in the options is shared, otherwise
// one is made over filesFolder.
ContentService::ContentService(ContentServiceOptions options, SqliteDatabase db)
    : options_(std::move(options)),
      db_(std::move(db)),
      files_(options_.files ? options_.files : std::make_shared<FileStore>(options_.filesFolder)) {
    http_.SetLimits(options_.httpLimits);
    Route();
}

// The handlers capture `this`, so the server has to stop before the database and the other members
// are destroyed.
ContentService::~ContentService() { Stop(); }

Result<int> ContentService::Start(int port) { return http_.Start(port); }

Result<int> ContentService::Start(const HttpListen& listen) { return http_.Start(listen); }

void ContentService::Stop() { http_.Stop(); }

int64_t ContentService::NowMs() const { return UnixMs(options_.clock->Now()); }

// Creates the login or replaces its password. Hashing runs before the lock is taken, as it is slow
// by design and would hold up the requests that need the database.
Result<void> ContentService::SetUser(std::string_view login, std::string_view password) {
    if (login.empty() || login.size() > kMaxLoginLength)
        return Fail(ErrorCode::Invalid, "a login has 1 to 64 characters");
    // The cast keeps bytes from 0x80 up, as in UTF-8 letters, from turning negative and being
    // refused as control characters.
    for (char c : login)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return Fail(ErrorCode::Invalid, "a login has no spaces or control characters");
    if (password.empty()) return Fail(ErrorCode::Invalid, "the password is empty");
    crypto::Bytes salt = crypto::RandomBytes(kSaltLength);
    crypto::Bytes hash = crypto::Pbkdf2Sha256(password, salt, options_.passwordIterations, kHashLength);
    std::lock_guard lock(mutex_);
    // The round count is stored with the hash, so a later change of passwordIterations leaves
    // existing logins working: SignIn hashes with the stored number.
    auto st = db_.Prepare(
        "INSERT INTO users(login, salt, hash, iterations) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(login) DO UPDATE SET salt = excluded.salt, hash = excluded.hash, "
        "iterations = excluded.iterations");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, login).BindBlob(2, salt).BindBlob(3, hash).Bind(4, int64_t{options_.passwordIterations});
    auto stored = st->Run();
    // Forgotten while the lock is still held, and also after a failed write, which costs just one
    // full hashing later.
    signInCache_.Forget(login);
    return stored;
}

Result<bool> ContentService::HasUser(std::string_view login) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT 1 FROM users WHERE login = ?1");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, login);
    return st->Step();
}

void ContentService::Route() {
    auto& s = http_.server();
    // Sign-in and target queries carry a few short fields; only the two adding requests carry files.
    s.Post(
        "/sign/in", [this](const httplib::Request& req, httplib::Response& res) { SignIn(req, res); },
        kSmallFormBytes);
    s.Post("/api/target/add",
           [this](const httplib::Request& req, httplib::Response& res) { AddTarget(req, res); });
    s.Post("/api/target-file/add",
           [this](const httplib::Request& req, httplib::Response& res) { AddTargetFile(req, res); });
    s.Post(R"(/api/target/get/(-?[0-9]+))",
           [this](const httplib::Request& req, httplib::Response& res) { GetTarget(req, res); },
           kSmallFormBytes);
    s.Post(
        "/api/target/list",
        [this](const httplib::Request& req, httplib::Response& res) { ListTargets(req, res); },
        kSmallFormBytes);
    s.Post(R"(/api/target-file/get/(-?[0-9]+))",
           [this](const httplib::Request& req, httplib::Response& res) { GetTargetFile(req, res); },
           kSmallFormBytes);
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A handler's own error already has a body and is left alone; this fills in those raised
        // by the server library, such as a 404 for a path with no route.
        if (!res.body.empty()) return;
        switch (res.status) {
            case 400:
                return ReplyError(res, 400, "malformed request");
            case 404:
                return ReplyError(res, 404, "no such request");
            case 413:
                return ReplyError(res, 413, "request body too large");
            default:
                return ReplyError(res, res.status, "request failed");
        }
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        engine::DebugLog::Log("content service: a request failed with an exception");
        ReplyError(res, 500, "internal error");
    });
}

// Adds to the given set without clearing it. On an error part of the names may already be in it,
// so the result must be checked before the set is used to decide that a file is unused.
Result<void> ContentService::CollectFiles(std::set<std::string, std::less<>>& hashes) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        "SELECT image_file FROM targets WHERE image_file IS NOT NULL UNION SELECT file FROM target_files "
        "WHERE file IS NOT NULL");
    if (!st) return std::unexpected(st.error());
    for (;;) {
        auto row = st->Step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        hashes.insert(st->Text(0));
    }
}

Result<bool> ContentService::RefersTo(std::string_view hash) {
    std::lock_guard lock(mutex_);
    return RefersToLocked(db_, hash);
}

// On nullopt the reply has already been written, so a caller simply returns. A malformed form
// gives 400, a failed token query 500 and a token without an owner 401.
std::optional<ContentService::SignedRequest> ContentService::SignedForm(const httplib::Request& req,
                                                                        httplib::Response& res) {
    auto form = FormFields::FromRequest(req);
    if (!form) {
        ReplyError(res, 400, form.error().message);
        return std::nullopt;
    }
    auto owner = TokenOwner(form->Text("token"));
    if (!owner) {
        Internal(res, owner.error());
        return std::nullopt;
    }
    // An empty login can stand for no owner because SetUser refuses empty logins.
    if (owner->empty()) {
        Unauthorized(res);
        return std::nullopt;
    }
    return SignedRequest{std::move(*form), std::move(*owner)};
}

Result<std::string> ContentService::TokenOwner(std::string_view token) {
    if (token.empty()) return std::string();
    std::lock_guard lock(mutex_);
    // The table holds hashes, so the token is hashed for the lookup. The comparison is strict: a
    // token with expires_ms 5000 is good at 4999 and refused at 5000, the same moment from which
    // SignIn purges it.
    auto st = db_.Prepare("SELECT login FROM tokens WHERE token_hash = ?1 AND expires_ms > ?2");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, Sha256Hex(token)).Bind(2, NowMs());
    auto row = st->Step();
    if (!row) return std::unexpected(row.error());
    return *row ? st->Text(0) : std::string();
}

// Goes from the throttle to the stored hash, then to the cache or a full hashing, and last to
// issuing a token. mutex_ is taken twice for short database steps and is free during the hashing.
void ContentService::SignIn(const httplib::Request& req, httplib::Response& res) {
    auto form = FormFields::FromRequest(req);
    if (!form) return ReplyError(res, 400, form.error().message);
    const std::string login = form->Text("login");
    const std::string password = form->Text("password");
    // Checked before any password hashing: a throttled guess costs the server nothing.
    if (auto wait = signInThrottle_.Wait(login, req.remote_addr, options_.clock->Now())) {
        // Rounded up so that the client does not return too soon: a wait of 1200 ms is sent as 2.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
        res.set_header("Retry-After", std::to_string(seconds));
        return ReplyError(
            res, 429,
            "too many failed sign-ins for this login; try again in " + std::to_string(seconds) + " s");
    }

    std::optional<crypto::Bytes> salt, hash;
    int iterations = options_.passwordIterations;
    {
        std::lock_guard lock(mutex_);
        auto st = db_.Prepare("SELECT salt, hash, iterations FROM users WHERE login = ?1");
        if (!st) return Internal(res, st.error());
        st->Bind(1, login);
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        // Columns are read from 0, though parameters are bound from 1. With no row salt and hash
        // both stay empty, and that is how the code below recognises an unknown login.
        if (*row) {
            salt = st->Blob(0);
            hash = st->Blob(1);
            iterations = static_cast<int>(st->Int(2));
        }
    }
    // A password that signed this login in a moment ago, against the hash stored now, is not hashed
    // again. Anything else is: an unknown login costs the same hashing as a known one, so timing does not
    // tell logins apart, and a wrong password always pays in full.
    std::optional<SignInCache::Check> check;
    // Kept in an optional so that it can be released early, below. An unknown login or an empty
    // password does not enter the cache.
    if (salt && hash && !password.empty())
        check.emplace(signInCache_.Begin(login, password, *salt, *hash, *options_.clock));
    bool ok = check && check->verified();
    if (!ok) {
        const crypto::Bytes dummySalt(kSaltLength, 0);
        crypto::Bytes computed =
            crypto::Pbkdf2Sha256(password, salt ? *salt : dummySalt, iterations, kHashLength);
        // The comparison takes the same time wherever the bytes differ. For an unknown login the
        // hashing above has been paid for, but its result is dropped because hash is empty.
        ok = hash && crypto::ConstantTimeEqual(computed, *hash) && !password.empty();
        // ok implies that hash was found, and salt is set together with it, so both can be
        // dereferenced. This has to precede the reset below, or the waiting sign-ins would find
        // nothing to reuse.
        if (ok) signInCache_.Remember(login, password, *salt, *hash, options_.clock->Now());
    }
    check.reset();  // the identical sign-ins waiting for this one look again
    if (!ok) {
        signInThrottle_.Failed(login, req.remote_addr, options_.clock->Now());
        return ReplyJson(res, 401, R"({"result":"error","token":""})");
    }
    signInThrottle_.Succeeded(login, req.remote_addr);

    // 32 random bytes give 64 hex characters. The reply carries the token itself, while the table
    // gets just its hash.
    const std::string token = crypto::ToHex(crypto::RandomBytes(32));
    {
        std::lock_guard lock(mutex_);
        const int64_t now = NowMs();
        if (auto purge = db_.Prepare("DELETE FROM tokens WHERE expires_ms <= ?1")) {
            purge->Bind(1, now);
            // A failed purge is ignored: TokenOwner refuses expired rows anyway, so leftovers just
            // take up space.
            static_cast<void>(purge->Run());
        }
        auto st = db_.Prepare("INSERT INTO tokens(token_hash, login, expires_ms) VALUES(?1, ?2, ?3)");
        if (!st) return Internal(res, st.error());
        st->Bind(1, Sha256Hex(token)).Bind(2, login).Bind(3, now + options_.tokenLifetime.count());
        if (auto r = st->Run(); !r) return Internal(res, r.error());
    }
    // The token is the last member and nothing follows the closing brace: clients cut it out by position.
    ReplyJson(res, 200, R"({"result":"ok","token":")" + token + R"("})");
}

// Numbers are checked and the picture decoded before any lock is taken, so a bad request ends with
// 400 and leaves no file or row behind.
void ContentService::AddTarget(const httplib::Request& req, httplib::Response& res) {
    auto request = SignedForm(req, res);
    if (!request) return;
    const FormFields& form = request->form;
    const std::string& owner = request->owner;

    auto cityId = form.Integer("city_id");
    auto size = form.Integer("size");
    auto customerId = form.Integer("customer_id");
    for (const auto* r : {&cityId, &size, &customerId})
        if (!*r) return ReplyError(res, 400, r->error().message);

    std::optional<std::vector<uint8_t>> imageBytes;
    if (const FormFields::Field* image = form.Find("image")) {
        std::vector<uint8_t> bytes;
        // A file part is taken byte for byte, while a plain field is read as Base64. Without an
        // image field imageBytes stays empty and the record gets a null image_file.
        if (image->isFile) {
            bytes.assign(image->value.begin(), image->value.end());
        } else {
            auto decoded = crypto::Base64Decode(image->value);
            if (!decoded) return ReplyError(res, 400, "image is neither a file part nor Base64 text");
            bytes = std::move(*decoded);
        }
        imageBytes = std::move(bytes);
    }

    const std::string now = FormatIsoDateTime(options_.clock->Now());
    // Both locks are held from Put to the INSERT, so that another holder of the file store's mutex
    // does not meet a file that is stored but still waiting for its record.
    std::lock_guard filesLock(files_->mutex());
    std::lock_guard lock(mutex_);
    std::optional<std::string> imageFile;
    if (imageBytes) {
        auto stored = files_->Put(*imageBytes);
        if (!stored) return Internal(res, stored.error());
        imageFile = *stored;
    }
    // position is written as an empty string, and ?7 fills both created_at and updated_at, so they
    // start out equal.
    auto st = db_.Prepare(
        "INSERT INTO targets(name, vuforia_target_id, city_id, position, size, image_file, available_to, "
        "created_at, updated_at, customer_id, owner) VALUES(?1, ?2, ?3, '', ?4, ?5, ?6, ?7, ?7, ?8, ?9)");
    if (!st) return Internal(res, st.error());
    st->Bind(1, form.Text("name"))
        .Bind(2, form.Text("target_id"))
        .Bind(3, int64_t{*cityId})
        .Bind(4, int64_t{*size});
    imageFile ? st->Bind(5, *imageFile) : st->BindNull(5);
    st->Bind(6, form.Text("available_to")).Bind(7, now).Bind(8, int64_t{*customerId}).Bind(9, owner);
    InsertReplyingId(db_, *files_, *st, imageFile, res);
}

void ContentService::AddTargetFile(const httplib::Request& req, httplib::Response& res) {
    auto request = SignedForm(req, res);
    if (!request) return;
    const FormFields& form = request->form;
    auto targetId = form.Integer("target_id");
    if (!targetId) return ReplyError(res, 400, targetId.error().message);

    // Without a file part the request registers a file with no content.
    std::optional<std::string> stored;
    // Without a file part these stay empty and size stays 0, which the NOT NULL columns accept;
    // only the file column becomes null.
    std::string originalName, contentType;
    size_t size = 0;
    const std::string now = FormatIsoDateTime(options_.clock->Now());
    std::lock_guard filesLock(files_->mutex());
    std::lock_guard lock(mutex_);
    if (const FormFields::Field* file = form.Find("file")) {
        auto put = files_->Put(Bytes(file->value));
        if (!put) return Internal(res, put.error());
        stored = *put;
        originalName = file->fileName;
        contentType = file->contentType;
        size = file->value.size();
    }

    auto st = db_.Prepare(
        "INSERT INTO target_files(target_id, file, original_name, content_type, size, created_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    if (!st) return Internal(res, st.error());
    st->Bind(1, int64_t{*targetId});
    stored ? st->Bind(2, *stored) : st->BindNull(2);
    st->Bind(3, originalName).Bind(4, contentType).Bind(5, static_cast<int64_t>(size)).Bind(6, now);
    InsertReplyingId(db_, *files_, *st, stored, res);
}

void ContentService::GetTarget(const httplib::Request& req, httplib::Response& res) {
    auto request = SignedForm(req, res);
    if (!request) return;
    const std::optional<int64_t> pathId = PathId(req);
    if (!pathId) return ReplyError(res, 404, "unknown target");
    const int64_t id = *pathId;

    std::optional<std::string> imageFile;
    json::Writer w(json::Escaping::Ascii);
    {
        std::lock_guard lock(mutex_);
        auto st = db_.Prepare(
            "SELECT id, name, vuforia_target_id, city_id, position, size, image_file, available_to, "
            "created_at, "
            "updated_at, customer_id FROM targets WHERE id = ?1");
        if (!st) return Internal(res, st.error());
        st->Bind(1, id);
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        if (!*row) return ReplyError(res, 404, "unknown target");
        // A record without a picture still answers with an image member, holding an empty string.
        if (!st->IsNull(6)) imageFile = st->Text(6);
        w.BeginObject().Key("result").String("ok").Key("id").Int(st->Int(0)).Key("name").String(st->Text(1));
        w.Key("vuforia_target_id").String(st->Text(2)).Key("city_id").Int(st->Int(3));
        w.Key("position").String(st->Text(4)).Key("size").Int(st->Int(5));
        // The picture follows below; the remaining members are written after it.
        std::string availableTo = st->Text(7), createdAt = st->Text(8), updatedAt = st->Text(9);
        int64_t customerId = st->Int(10);
        std::string image;
        if (imageFile) {
            auto bytes = files_->Get(*imageFile);
            // The writer is half filled here, but nothing of it has reached the response, so an
            // error can still be answered.
            if (!bytes) return Internal(res, bytes.error());
            image = crypto::Base64Encode(*bytes);
        }
        w.Key("image")
            .String(image)
            .Key("available_to")
            .String(availableTo)
            .Key("created_at")
            .String(createdAt);
        w.Key("updated_at").String(updatedAt).Key("customer_id").Int(customerId).EndObject();
    }
    ReplyJson(res, 200, w.Take());
}

// Read-only: the records the token's login added, oldest first, a page at a time (`offset`, `limit`;
// at most kMaxListLimit a page). The answer carries `total` and, while more follow, `next_offset`.
void ContentService::ListTargets(const httplib::Request& req, httplib::Response& res) {
    auto request = SignedForm(req, res);
    if (!request) return;
    const FormFields& form = request->form;
    const std::string& owner = request->owner;
    int64_t offset = 0, limit = kDefaultListLimit;
    // Absent fields keep the defaults, while one that is present and malformed is refused. A limit
    // above the maximum is lowered and not refused: 1000 becomes 500.
    if (form.Find("offset")) {
        auto v = form.Integer("offset");
        if (!v || *v < 0) return ReplyError(res, 400, "offset is not a whole number of 0 or more");
        offset = *v;
    }
    if (form.Find("limit")) {
        auto v = form.Integer("limit");
        if (!v || *v < 1) return ReplyError(res, 400, "limit is not a whole number of 1 or more");
        limit = std::min<int64_t>(*v, kMaxListLimit);
    }

    json::Writer w(json::Escaping::Ascii);
    // One lock covers the count and the page, so total and the rows describe the same moment.
    std::lock_guard lock(mutex_);
    auto count = db_.Prepare("SELECT COUNT(*) FROM targets WHERE owner = ?1");
    if (!count) return Internal(res, count.error());
    count->Bind(1, owner);
    if (auto row = count->Step(); !row) return Internal(res, row.error());
    const int64_t total = count->Int(0);
    auto st = db_.Prepare(
        "SELECT id, name, vuforia_target_id, created_at, updated_at FROM targets WHERE owner = ?1 "
        "ORDER BY id LIMIT ?2 OFFSET ?3");
    if (!st) return Internal(res, st.error());
    st->Bind(1, owner).Bind(2, limit).Bind(3, offset);
    w.BeginObject().Key("result").String("ok").Key("total").Int(total).Key("targets").BeginArray();
    int64_t listed = 0;
    for (;;) {
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        if (!*row) break;
        ++listed;
        w.BeginObject().Key("id").Int(st->Int(0)).Key("name").String(st->Text(1));
        w.Key("vuforia_target_id").String(st->Text(2)).Key("created_at").String(st->Text(3));
        w.Key("updated_at").String(st->Text(4)).EndObject();
    }
    w.EndArray();
    // With 250 records and a limit of 100, offset 100 lists 100 and gives next_offset 200; offset
    // 200 lists 50, and as 250 is not below 250 the member is left out. An offset past the end
    // lists nothing and ends the paging too.
    if (offset + listed < total) w.Key("next_offset").Int(offset + listed);
    w.EndObject();
    ReplyJson(res, 200, w.Take());
}

// Read-only: the bytes of one registered target file, with the content type it was uploaded with. The
// viewer fetches a construction's content pictures by the ids its package holds.
void ContentService::GetTargetFile(const httplib::Request& req, httplib::Response& res) {
    auto request = SignedForm(req, res);
    if (!request) return;
    const std::optional<int64_t> pathId = PathId(req);
    if (!pathId) return ReplyError(res, 404, "unknown target file");
    const int64_t id = *pathId;
    std::string file;
    std::string contentType;
    {
        // The lock covers the query alone; the file is read after it is released.
        std::lock_guard lock(mutex_);
        auto st = db_.Prepare("SELECT file, content_type FROM target_files WHERE id = ?1");
        if (!st) return Internal(res, st.error());
        st->Bind(1, id);
        auto row = st->Step();
        if (!row) return Internal(res, row.error());
        // A file registered without content gets the same answer as an unknown id.
        if (!*row || st->IsNull(0)) return ReplyError(res, 404, "unknown target file");
        file = st->Text(0);
        contentType = st->Text(1);
    }
    auto bytes = files_->Get(file);
    if (!bytes) return Internal(res, bytes.error());
    // Only picture types are echoed; anything else goes out as plain bytes, never as a page a browser runs.
    if (contentType != "image/png" && contentType != "image/jpeg") contentType = "application/octet-stream";
    res.status = 200;
    res.set_content(std::string(bytes->begin(), bytes->end()), contentType);
}

}  // namespace arcon::local_services
