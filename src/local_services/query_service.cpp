/*
 * Answers signed picture queries over HTTP by extracting features from the posted picture and
 * searching an in-memory index of targets. The target service reports changes through a listener
 * that sets dirty_; Synchronise, run by queries and by an optional worker thread, then brings the
 * index up to date. Features of target pictures are cached in SQLite, so they survive a restart.
 * syncMutex_ lets one synchronisation run at a time, indexMutex_ guards index_ and known_ against
 * concurrent queries, dbMutex_ guards the database and workMutex_ the worker's flags.
 */
#include "local_services/query_service.h"

#include <cstring>
#include <optional>
#include <vector>

#include "local_services/http_date.h"
#include "local_services/multipart_body.h"
#include "local_services/picture_decoder.h"
#include "local_services/vws_authorization.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/json/writer.h"

namespace arcon::local_services {

namespace {

constexpr const char* kQueryPath = "/v1/query";
// Where the request's own content type is kept while cpp-httplib reads the body (see Route).
constexpr size_t kMaxJpegBytes = size_t{512} << 10;
constexpr size_t kMaxPngBytes = size_t{2} << 20;
// Compared with the size the header claims, before decoding; it is far below the decoder's own
// limit of 100,000,000.
constexpr int64_t kMaxPixels = 2'100'000;
// The largest image plus room for the other fields and the multipart framing; anything longer is
// refused before it is read, and before authentication.
constexpr size_t kMaxQueryBody = kMaxPngBytes + (size_t{64} << 10);
constexpr int kMaxResults = 50;
// Queries come from phones whose clocks drift; the service allows far more than the target service.
constexpr auto kMaxSkew = std::chrono::minutes(65);

// The version column ties a row to the recognizer that wrote it: on a mismatch the row is ignored,
// and replaced once the features are computed again.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS picture_features(
    image_file TEXT PRIMARY KEY,
    version INTEGER NOT NULL,
    features BLOB NOT NULL);
)";

// Builds the short JSON answer used for failures, with 16 random bytes as a 32-digit transaction
// id. A successful query writes its own body.
void Reply(httplib::Response& res, int status, std::string_view code) {
    json::Writer w(json::Escaping::Ascii);
    w.BeginObject().Key("result_code").String(code);
    w.Key("transaction_id").String(crypto::ToHex(crypto::RandomBytes(16))).EndObject();
    res.status = status;
    res.set_content(w.Take(), "application/json");
}

enum class ImageKind { Jpeg, Png, Other };

// Tests the same leading bytes as DecodeGreyPicture, so the limits chosen by kind belong to the
// decoder that will run.
ImageKind KindOf(std::string_view bytes) {
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF)
        return ImageKind::Jpeg;
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return ImageKind::Png;
    return ImageKind::Other;
}

// Does no bounds check: callers must make sure that at + n lies within b. The two bytes 04 38 give
// 4 * 256 + 56 = 1080.
uint32_t BigEndian(std::string_view b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The pixel count a picture's header claims, read before anything is decoded; nothing when the header
// cannot be read.
std::optional<int64_t> ClaimedPixels(std::string_view bytes, ImageKind kind) {
    if (kind == ImageKind::Png) {
        // The 8-byte signature and a 4-byte chunk length put the type at offset 12, the width at
        // 16 and the height at 20, so 24 bytes must be there.
        if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
        return int64_t{BigEndian(bytes, 16, 4)} * BigEndian(bytes, 20, 4);
    }
    // Starts behind the two-byte start marker and hops from segment to segment until a frame
    // header turns up.
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
        const uint8_t marker = static_cast<uint8_t>(bytes[at + 1]);
        // Extra FF bytes may pad the space before a marker; stepping over one at a time lands on
        // the last FF, where the marker is read.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = BigEndian(bytes, at + 2, 2);
        // C0 to CF announce a frame, except C4, C8 and CC, which do not carry a picture size. In a
        // frame header the height follows the length and a precision byte, at offset 5, and the
        // width is at 7.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) return std::nullopt;
            return int64_t{BigEndian(bytes, at + 5, 2)} * BigEndian(bytes, at + 7, 2);
        }
        // The length counts its own two bytes but not the marker, so a value below 2 is malformed,
        // and a length of 16 moves on by 18.
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// Which results carry target_data: the first one written, none, or each of them.
enum class TargetData { Top, None, All };

}  // namespace

// Does the steps that can fail before the object exists, so a database that cannot be opened or
// prepared comes back as an error instead of a half-built service.
Result<std::unique_ptr<QueryService>> QueryService::Create(QueryServiceOptions options, VwsService& targets) {
    if (!options.clock) options.clock = std::make_shared<SystemServiceClock>();
    auto db = SqliteDatabase::Open(options.featuresFile);
    if (!db) return std::unexpected(db.error());
    if (auto r = db->Execute(kSchema); !r) return std::unexpected(r.error());
    return std::unique_ptr<QueryService>(new QueryService(std::move(options), targets, std::move(*db)));
}

QueryService::QueryService(QueryServiceOptions options, VwsService& targets, SqliteDatabase db)
    : options_(std::move(options)), targets_(targets), db_(std::move(db)) {
    Route();
}

// Joins the worker if it still runs, as destroying a joinable std::thread would end the process.
QueryService::~QueryService() { Stop(); }

Result<int> QueryService::Start(int port) {
    HttpListen listen;
    listen.port = port;
    return Start(listen);
}

// Binds first, so a failed start leaves neither a listener nor a worker behind.
Result<int> QueryService::Start(const HttpListen& listen) {
    auto bound = http_.Start(listen);
    if (!bound) return bound;
    // dirty_ tells the next Synchronise that there is work, whoever calls it. changed_ is set
    // under workMutex_ so that the worker cannot miss the signal between testing its condition and
    // falling asleep.
    targets_.SetChangeListener([this] {
        dirty_ = true;
        {
            std::lock_guard lock(workMutex_);
            changed_ = true;
        }
        workSignal_.notify_one();
    });
    {
        std::lock_guard lock(workMutex_);
        // Must be cleared before the thread starts: left true by an earlier Stop, it would make
        // the new worker return at once.
        stopping_ = false;
    }
    if (options_.featuresAhead) worker_ = std::thread([this] { Work(); });
    return bound;
}

// The worker is joined last, once the flag and signal have told it to leave. The joinable test
// allows a second call, as from the destructor after an explicit Stop, and a service started
// without a worker.
void QueryService::Stop() {
    http_.Stop();
    targets_.SetChangeListener({});
    {
        std::lock_guard lock(workMutex_);
        stopping_ = true;
    }
    workSignal_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void QueryService::Work() {
    for (;;) {
        {
            std::unique_lock lock(workMutex_);
            // Only a change wakes the worker: the targets there were at the start are read when the first
            // query comes, so a process that never queries never loads the recognition code.
            workSignal_.wait(lock, [this] { return stopping_ || changed_; });
            if (stopping_) return;
            // Cleared before synchronising, so a change that arrives meanwhile sets it again and
            // causes another round. The lock ends with this block, which keeps the listener from
            // waiting while features are computed.
            changed_ = false;
        }
        // A failure is tried again at the next change or query rather than in a tight loop.
        if (auto r = Synchronise(); !r) engine::DebugLog::Log("query service: " + r.error().message);
    }
}

// Returns the stored features when their version fits and they parse; otherwise it reads the
// picture, extracts them and replaces the row. dbMutex_ is held for the two database steps but not
// for the slow work between them.
Result<std::shared_ptr<const recognition::Features>> QueryService::FeaturesOf(
    const recognition::Recognizer& recognizer, const std::string& imageFile) {
    {
        std::lock_guard lock(dbMutex_);
        auto st = db_.Prepare("SELECT version, features FROM picture_features WHERE image_file = ?1");
        if (!st) return std::unexpected(st.error());
        st->Bind(1, imageFile);
        auto row = st->Step();
        if (!row) return std::unexpected(row.error());
        if (*row && st->Int(0) == recognizer.FeaturesVersion()) {
            auto parsed = recognizer.Parse(st->Blob(1));
            if (parsed) return std::move(*parsed);
            engine::DebugLog::Log(
                "query service: stored features of a picture are damaged; computing them again");
        }
    }
    auto bytes = targets_.files().Get(imageFile);
    if (!bytes) return std::unexpected(bytes.error());
    auto picture = DecodeGreyPicture(*bytes);
    // A picture that cannot be decoded has no features, so it is never found.
    const recognition::GreyPixels grey =
        picture ? recognition::GreyPixels{picture->pixels, picture->width, picture->height}
                : recognition::GreyPixels{};
    // The result for a picture that cannot be decoded is stored like any other, so that picture is
    // not decoded again while its row remains usable.
    std::shared_ptr<const recognition::Features> features =
        recognizer.Extract(grey, recognition::FeatureRole::Target);
    ++computed_;
    std::lock_guard lock(dbMutex_);
    auto st = db_.Prepare(
        "INSERT OR REPLACE INTO picture_features(image_file, version, features) VALUES(?1, ?2, ?3)");
    if (!st) return std::unexpected(st.error());
    st->Bind(1, imageFile)
        .Bind(2, int64_t{recognizer.FeaturesVersion()})
        .BindBlob(3, recognizer.Serialize(*features));
    if (auto r = st->Run(); !r) return std::unexpected(r.error());
    return features;
}

// Works out the targets that should be indexed, computes features for new ones, then applies the
// difference in one step. A caller that arrives during a run waits at syncMutex_ and so sees its
// outcome.
Result<void> QueryService::Synchronise() {
    std::lock_guard sync(syncMutex_);
    // The flag is cleared before the targets are read, so a later change sets it again and is not
    // lost. The failure paths below set it back, which makes the next call try again.
    if (!dirty_.exchange(false)) return {};
    auto recognizer = recognition::LoadRecognizer();
    if (!recognizer) {
        dirty_ = true;
        return std::unexpected(recognizer.error());
    }
    // Reading index_ needs no indexMutex_ here because it is assigned only in this method, under
    // syncMutex_. The exclusive lock is for queries that may be looking at it.
    if (!index_) {
        std::unique_lock write(indexMutex_);
        index_ = (*recognizer)->NewTargetSet();
    }
    auto targets = targets_.QueryTargets();
    if (!targets) {
        dirty_ = true;
        return std::unexpected(targets.error());
    }
    // Only active targets with detail can ever match; inactive ones leave the index until activated.
    std::map<std::string, Known, std::less<>> wanted;
    for (const auto& t : *targets)
        if (t.active && !t.flat) wanted.emplace(t.id, Known{t.imageFile, t.processedMs});

    std::vector<std::pair<std::string, std::shared_ptr<const recognition::Features>>> added;
    {
        std::shared_lock read(indexMutex_);
        for (const auto& [id, want] : wanted) {
            auto it = known_.find(id);
            // An unchanged image file means the indexed features still hold. A new processedMs
            // alone needs no extraction, since it arrives when known_ is replaced below.
            if (it != known_.end() && it->second.imageFile == want.imageFile) continue;
            // Extraction can be slow, so queries may use the index meanwhile. known_ cannot change
            // in the gap, because its only writer holds syncMutex_.
            read.unlock();
            auto features = FeaturesOf(**recognizer, want.imageFile);
            read.lock();
            // Leaving here keeps index_ and known_ as they were, matching each other. Features
            // finished before the failure are already in the database, so the retry can pick them
            // up.
            if (!features) {
                dirty_ = true;
                return std::unexpected(features.error());
            }
            added.emplace_back(id, std::move(*features));
        }
    }
    // Removals, additions and the new known_ share one exclusive lock, so a query sees the state
    // before or after but no mixture. With known targets A and B and wanted B and C, A is removed,
    // C is added and B stays untouched if its image file is the same.
    std::unique_lock write(indexMutex_);
    for (auto it = known_.begin(); it != known_.end();) {
        if (!wanted.contains(it->first)) {
            index_->Remove(it->first);
            it = known_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [id, features] : added) index_->Add(id, std::move(features));
    known_ = std::move(wanted);
    return {};
}

void QueryService::Route() {
    auto& s = http_.server();
    // The body is kept whole (the signature covers its MD5) and split by the handler after authentication.
    s.Post(
        kQueryPath, [this](const httplib::Request& req, httplib::Response& res) { Query(req, res); },
        kMaxQueryBody);
    // Replies that already have a body pass through unchanged. This fills in those the HTTP
    // library refused itself, such as an unknown path or a body above kMaxQueryBody.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413) return Reply(res, 413, "RequestEntityTooLarge");
        Reply(res, res.status, "Fail");
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        engine::DebugLog::Log("query service: a request failed with an exception");
        Reply(res, 500, "Fail");
    });
}

// Goes from cheap checks to costly ones: signature and date, form fields, image kind and size, and
// only then decoding, extraction and the index search. Each failed check replies and returns at
// once.
void QueryService::Query(const httplib::Request& req, httplib::Response& res) {
    // Authentication first: nothing of an unsigned body is parsed.
    const std::string authorization = req.get_header_value("Authorization");
    auto parts = ParseVwsAuthorization(authorization);
    if (!parts) return Reply(res, 401, "AuthenticationFailure");
    const std::string date = req.get_header_value("Date");
    auto sent = ParseHttpDate(date);
    if (!sent) return Reply(res, 400, "Fail");
    const std::string contentType = req.get_header_value("Content-Type");
    const std::string boundary = MultipartBoundary(contentType);
    // Must precede the signature check, whose text names multipart/form-data as a constant: a
    // request of another type has to be refused before that.
    if (boundary.empty()) return Reply(res, 400, "Fail");
    // The signature covers the media type without its boundary parameter.
    const std::string toSign =
        "POST\n" + crypto::Md5Hex(req.body) + "\nmultipart/form-data\n" + date + "\n" + kQueryPath;
    // The signed text holds the Date header exactly as received and the MD5 of the whole body, so
    // a change to either gives a different signature.
    const std::string expected = crypto::HmacSha1Base64(options_.clientSecretKey, toSign);
    // Both comparisons run before the verdict and share one reply, so the answer does not tell
    // whether the key or the signature was wrong.
    const bool keyOk = crypto::ConstantTimeEqual(parts->accessKey, options_.clientAccessKey);
    const bool signatureOk = crypto::ConstantTimeEqual(parts->signature, expected);
    if (!keyOk || !signatureOk) return Reply(res, 401, "AuthenticationFailure");
    auto skew = options_.clock->Now() - *sent;
    // The limit is inclusive in both directions: a date exactly 65 minutes off passes, anything
    // beyond is refused.
    if (skew > kMaxSkew || skew < -kMaxSkew) return Reply(res, 403, "RequestTimeTooSkewed");

    auto form = ParseMultipartBody(req.body, boundary);
    if (!form) return Reply(res, 400, "Fail");
    const MultipartPart* image = nullptr;
    const MultipartPart* maxField = nullptr;
    const MultipartPart* dataField = nullptr;
    for (const auto& part : *form) {
        // Points slot at the variable for this field name, so one test catches an unknown field
        // (no slot) and another a repeated one (slot already filled). The stored pointers refer
        // into form, which must stay unchanged until the handler is done with them.
        const MultipartPart** slot = part.name == "image"                 ? &image
                                     : part.name == "max_num_results"     ? &maxField
                                     : part.name == "include_target_data" ? &dataField
                                                                          : nullptr;
        if (!slot) {
            res.status = 400;
            res.set_content("Unknown parameters in the request.", "text/plain");
            return;
        }
        if (*slot) return Reply(res, 400, "Fail");  // given twice
        *slot = &part;
    }
    if (!image || image->content.empty()) return Reply(res, 400, "Fail");
    int maxResults = 1;
    if (maxField) {
        const std::string_view text = maxField->content;
        int n = 0;
        bool digits = !text.empty() && text.size() <= 2;
        for (char c : text) {
            digits = digits && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        // "07" counts as 7 and "50" is accepted, while "0", "51" and the three-character "007" are
        // refused.
        if (!digits || n < 1 || n > kMaxResults) return Reply(res, 400, "Fail");
        maxResults = n;
    }
    TargetData targetData = TargetData::Top;
    if (dataField) {
        // The words are matched exactly, so "None" is refused; leaving the field out means the
        // same as "top".
        const std::string_view mode = dataField->content;
        if (mode == "none")
            targetData = TargetData::None;
        else if (mode == "all")
            targetData = TargetData::All;
        else if (mode != "top")
            return Reply(res, 400, "Fail");
    }

    const std::string_view bytes = image->content;
    const ImageKind kind = KindOf(bytes);
    if (kind == ImageKind::Other) return Reply(res, 422, "BadImage");
    // The byte limit depends on the kind: an image of 600 KiB is accepted as PNG but too large as
    // JPEG.
    if (bytes.size() > (kind == ImageKind::Jpeg ? kMaxJpegBytes : kMaxPngBytes))
        return Reply(res, 413, "ImageTooLarge");
    auto pixels = ClaimedPixels(bytes, kind);
    if (!pixels) return Reply(res, 422, "BadImage");
    // A claimed 1920x1080 is 2,073,600 pixels and passes; 2048x1080 is 2,211,840 and is refused
    // without decoding.
    if (*pixels > kMaxPixels) return Reply(res, 413, "ImageTooLarge");
    auto picture = DecodeGreyPicture({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    // Files whose header passed can still fail here, such as a PNG with alpha or a palette; each
    // decoder error is answered as BadImage.
    if (!picture) return Reply(res, 422, "BadImage");
    auto recognizer = recognition::LoadRecognizer();
    if (!recognizer) {
        engine::DebugLog::Log("query service: " + recognizer.error().message);
        return Reply(res, 500, "Fail");
    }
    // Extracted before the index is touched, so no lock is held during this work.
    const auto features =
        (*recognizer)
            ->Extract({picture->pixels, picture->width, picture->height}, recognition::FeatureRole::Query);

    // Always through Synchronise: when the worker is bringing the index up to date with a change just
    // made, the flag is already clear, and only the synchronisation's lock makes the query wait for it.
    if (auto r = Synchronise(); !r) {
        engine::DebugLog::Log("query service: " + r.error().message);
        return Reply(res, 500, "Fail");
    }
    std::vector<std::string> found;
    {
        // Shared, so queries can search side by side; it also covers the callback, which needs
        // known_ to match the index it is called from.
        std::shared_lock read(indexMutex_);
        // Made by the first synchronisation, which a query that finds none pending may overtake.
        if (!index_) return Reply(res, 500, "Fail");
        // Read once, so candidates are judged at the same instant: a target with processedMs 5000
        // is passed over at 4999 and accepted from 5000 on.
        const int64_t now = targets_.NowMs();
        // Targets still processing are in the index already but match only once they are done.
        found = index_->Query(*features, static_cast<size_t>(maxResults), [&](const std::string& id) {
            auto it = known_.find(id);
            return it != known_.end() && it->second.processedMs <= now;
        });
    }

    json::Writer w(json::Escaping::Ascii);
    w.BeginObject().Key("result_code").String("Success").Key("results").BeginArray();
    bool first = true;
    for (const std::string& id : found) {
        // Runs after the index lock is released, so a target may have gone since the search; the
        // empty result handled below covers that.
        auto data = targets_.CountRecognition(id);
        if (!data) {
            engine::DebugLog::Log("query service: " + data.error().message);
            return Reply(res, 500, "Fail");
        }
        if (!*data) continue;  // deleted meanwhile
        w.BeginObject().Key("target_id").String(id);
        if (targetData == TargetData::All || (targetData == TargetData::Top && first)) {
            w.Key("target_data").BeginObject();
            // Milliseconds are cut to whole seconds, so 1999 becomes 1.
            w.Key("target_timestamp").Int((*data)->uploadMs / 1000).Key("name").String((*data)->name);
            w.Key("application_metadata");
            if ((*data)->metadata)
                w.String(crypto::Base64Encode(*(*data)->metadata));
            else
                w.Null();
            w.EndObject();
        }
        w.EndObject();
        // Cleared only once an entry is written. If the best match was deleted meanwhile, the next
        // one becomes first and gets the target_data in Top mode.
        first = false;
    }
    // A search without matches ends here too and is a Success with an empty results array.
    w.EndArray().Key("query_id").String(crypto::ToHex(crypto::RandomBytes(16))).EndObject();
    res.status = 200;
    res.set_content(w.Take(), "application/json");
}

}  // namespace arcon::local_services
