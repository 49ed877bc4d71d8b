/*
 * Answers the dashboard's pages from the VWS service, the content server, the recognition service
 * and one stored configuration record. A target request runs on a client made for that call, and
 * its outcome is then written into the record under configMutex_. A background job rebuilds the
 * record's whole target list and reports progress under jobMutex_. The content token, the record
 * map and the scan position are shared under contentMutex_. VWS requests are made before
 * configMutex_ is taken, so a slow answer does not hold up pages that read the list.
 */
#include "dashboard/vws_backend.h"

#include <algorithm>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/json/reader.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/target_record_listing.h"
#include "server/token_cut.h"
#include "vws/target_update_body.h"
#include "vws/vuforia_tools.h"

namespace arcon::dashboard {

namespace {

// Keeps the service's error code, so a caller can still branch on it, and puts the failed step in
// front of the message.
Error Refused(std::string_view what, const vws::VwsError& e) {
    return Error(e.code, std::string(what) + ": " + e.message);
}

}  // namespace

// The keys are copied into endpoint_ before the configuration is moved into config_. This relies
// on endpoint_ being declared before config_ in the class; the other order would read moved-from
// strings.
VwsBackend::VwsBackend(std::string vwsUrl, vws::VuforiaToolsConfiguration configuration)
    : endpoint_{std::move(vwsUrl), configuration.accessKey, configuration.secretKey},
      config_(std::move(configuration)) {}

// The flag is set before the join, so a listing job ends at its next target instead of running
// through the whole list. The join has to finish before the members go, because the thread works
// on them.
VwsBackend::~VwsBackend() {
    stopping_ = true;
    if (jobThread_.joinable()) jobThread_.join();
}

// The sleeper is handed over only when one was set; otherwise the client keeps its own way of
// waiting.
vws::VwsClient VwsBackend::Client() const {
    vws::VwsClient client(endpoint_);
    if (sleeper_) client.SetSleeper(sleeper_);
    return client;
}

Result<vws::VuforiaAccountSummary> VwsBackend::AccountSummary() {
    auto summary = Client().DatabaseSummary();
    if (!summary) return std::unexpected(Refused("сводка базы недоступна", summary.error()));
    // The database name names the statistics files.
    std::lock_guard lock(configMutex_);
    // Only a changed name replaces the stored summary and writes the record. With the same name
    // the fresh figures go to the caller alone.
    if (config_.accountSummary.name != summary->name) {
        config_.accountSummary = *summary;
        Store();
    }
    return std::move(*summary);
}

std::vector<vws::VtTargetSummary> VwsBackend::Targets() {
    std::lock_guard lock(configMutex_);
    // Without the histories: the table needs none, and thousands of them are worth not copying.
    std::vector<vws::VtTargetSummary> list;
    list.reserve(config_.targetSummaryList.size());
    for (auto& t : config_.targetSummaryList) {
        // The history is moved out, the light entry copied, and the history moved back. Entries
        // are briefly without their history, so the lock must cover the whole loop.
        std::vector<vws::RecoRecord> history = std::move(t.recoRecords);
        t.recoRecords.clear();
        list.push_back(t);
        t.recoRecords = std::move(history);
    }
    return list;
}

Result<vws::VtTargetSummary> VwsBackend::Target(std::string_view id) {
    auto summary = Client().TargetSummary(id);
    if (!summary) return std::unexpected(Refused("сводка цели недоступна", summary.error()));
    return std::move(*summary);
}

// Reads the saved statistics file, not the list in memory. A file not yet written and a target
// absent from it both give an empty history; only an unreadable file is an error.
Result<std::vector<vws::RecoRecord>> VwsBackend::History(std::string_view id) {
    fs::Path file;
    {
        // The lock covers only the path, which depends on the configuration; reading and parsing a
        // large file then blocks nobody.
        std::lock_guard lock(configMutex_);
        file = config_.SaveFilePath();
    }
    if (!fs::Exists(file)) return std::vector<vws::RecoRecord>{};
    auto text = fs::ReadText(file);
    if (!text) return std::unexpected(std::move(text.error()));
    auto saved = json::Read<vws::VtTargetSummaryExportData>(*text);
    if (!saved)
        return std::unexpected(Error(ErrorCode::Invalid, "файл статистики " + file.string() +
                                                             " не читается: " + saved.error().message));
    for (auto& t : saved->targets)
        if (t.target_id == id) return std::move(t.recoRecords);
    return std::vector<vws::RecoRecord>{};
}

// Brings one entry in line with the service after a change: replaced when known, appended when
// new, erased when the service no longer knows the target.
void VwsBackend::RefreshEntry(std::string_view id) {
    auto summary = Client().TargetSummary(id);
    // Any failure other than an unknown target says nothing about the target itself, so the old
    // entry stays and the failure is only logged.
    if (!summary && !summary.error().IsUnknownTarget()) {
        engine::DebugLog::Log("refreshError: " + summary.error().message);
        return;
    }
    std::lock_guard lock(configMutex_);
    auto& list = config_.targetSummaryList;
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.target_id == id; });
    if (!summary) {
        if (found != list.end()) list.erase(found);
    } else if (found != list.end()) {
        // The history lives in the old entry, so it is moved into the fresh summary before the
        // assignment overwrites that entry.
        summary->recoRecords = std::move(found->recoRecords);
        *found = std::move(*summary);
    } else {
        list.push_back(std::move(*summary));
    }
    Store();
}

// Shared by SetActive and Rename: an empty optional means that field is not being changed. The
// current record is read first, and without it no update is sent.
Result<void> VwsBackend::Update(std::string_view id, const std::optional<std::string>& name,
                                std::optional<bool> active) {
    vws::VwsClient client = Client();
    // The update body always carries the width and the active flag: both come from the current record
    // unless changed.
    auto record = client.Target(id);
    if (!record) return std::unexpected(Refused("запись цели недоступна", record.error()));
    // A width of 0 or less is sent as 1.0, while a positive one such as 0.25 is passed on
    // unchanged.
    const float width = record->target_record.width > 0 ? record->target_record.width : 1.0f;
    auto updated = client.UpdateTarget(
        id, vws::BuildTargetUpdateBody(name, width, std::nullopt,
                                       active.value_or(record->target_record.active_flag), std::nullopt));
    // Refreshed before the outcome is checked, so a refused update also leaves the list showing
    // what the service holds now.
    RefreshEntry(id);
    if (!updated) return std::unexpected(Refused("служба VWS не изменила цель", updated.error()));
    return {};
}

Result<void> VwsBackend::SetActive(std::string_view id, bool active) {
    return Update(id, std::nullopt, active);
}

Result<void> VwsBackend::Rename(std::string_view id, std::string_view name) {
    return Update(id, std::string(name), std::nullopt);
}

Result<void> VwsBackend::Delete(std::string_view id) {
    auto deleted = Client().DeleteTarget(id);
    // Runs after a failed deletion too: if the service reports the target as unknown, its entry
    // leaves the list although the caller gets the error.
    RefreshEntry(id);
    if (!deleted) return std::unexpected(Refused("служба VWS не удалила цель", deleted.error()));
    return {};
}

// Starts a job unless one is running; false means the running job goes on untouched.
bool VwsBackend::StartJob(JobState::Kind kind) {
    std::lock_guard lock(jobMutex_);
    if (job_.running) return false;
    // A finished thread stays joinable, and assigning over a joinable std::thread ends the
    // program. Joining under jobMutex_ cannot deadlock: running turns false in the job's last use
    // of that mutex.
    if (jobThread_.joinable()) jobThread_.join();
    // Reset before the thread starts, so a page asking right away sees the new job and not the
    // previous outcome.
    job_ = JobState{kind, true, 0, 0, {}, false};
    jobThread_ = std::thread([this, kind] { RunJob(kind); });
    return true;
}

JobState VwsBackend::Job() {
    std::lock_guard lock(jobMutex_);
    return job_;
}

// Body of the job thread. Each return goes through finish, which clears running; a path that
// skipped it would make StartJob refuse all later jobs.
void VwsBackend::RunJob(JobState::Kind kind) {
    auto finish = [this](std::string outcome, bool failed) {
        std::lock_guard lock(jobMutex_);
        job_.running = false;
        job_.outcome = std::move(outcome);
        job_.failed = failed;
    };
    // Declared before the client, which keeps a pointer to it, so it is destroyed after the
    // client. The pace covers this job's client only, not requests made by pages.
    vws::RequestPacer pacer(vws::VuforiaTools::kListingRequestsPerSecond);
    vws::VwsClient client = Client();
    client.SetPacer(&pacer);

    // The database name first: it names the statistics files.
    if (auto summary = AccountSummary(); !summary) return finish(summary.error().message, true);
    auto ids = client.ListTargets();
    if (!ids) return finish(Refused("список целей недоступен", ids.error()).message, true);
    {
        std::lock_guard lock(jobMutex_);
        job_.total = ids->results.size();
    }
    std::vector<vws::VtTargetSummary> list;
    list.reserve(ids->results.size());
    for (size_t i = 0; i < ids->results.size(); ++i) {
        // Checked once per target, so a shutdown waits for the request under way and not for the
        // rest of the list.
        if (stopping_) return finish("прервано", true);
        auto summary = client.TargetSummary(ids->results[i]);
        // A target deleted while the listing runs is left out; any other failure ends the job.
        if (summary)
            list.push_back(std::move(*summary));
        else if (!summary.error().IsUnknownTarget())
            return finish(Refused("сводка цели " + ids->results[i] + " недоступна", summary.error()).message,
                          true);
        // Counts targets left out as well, so the progress reaches the total: with 3 ids and one
        // deleted meanwhile, done ends at 3 while the list holds 2.
        std::lock_guard lock(jobMutex_);
        job_.done = i + 1;
    }

    // Held to the end of the job, so finish takes jobMutex_ while configMutex_ is held. Code that
    // needs both must lock them in this order.
    std::lock_guard lock(configMutex_);
    const size_t count = list.size();
    // The list is replaced in one step after all summaries were read, so a failed or interrupted
    // listing leaves the old one in place.
    config_.targetSummaryList = std::move(list);
    Store();
    if (kind == JobState::Kind::Refresh)
        return finish("Список целей обновлён: " + std::to_string(count), false);
    if (auto saved = config_.SaveRecoData(); !saved)
        return finish("статистика не сохранена: " + saved.error().message, true);
    Store();
    // A CSV failure marks the job as failed even though the statistics were saved just before.
    if (auto exported = config_.ExportToCSV(); !exported)
        return finish("CSV не записан: " + exported.error().message, true);
    finish("Статистика сохранена: целей " + std::to_string(count), false);
}

Result<CsvFile> VwsBackend::Csv(CsvKind kind) {
    // Held over both the export and the read, so no other request or job rewrites the file between
    // them.
    std::lock_guard lock(configMutex_);
    if (!fs::Exists(config_.SaveFilePath()))
        return std::unexpected(Error(
            ErrorCode::NotFound, "Статистика ещё не сохранялась: нажмите «Сохранить статистику» на сводке"));
    // The CSV is written anew for each download, so the file sent does not depend on an earlier
    // export.
    if (auto exported = config_.ExportToCSV(); !exported) return std::unexpected(std::move(exported.error()));
    const fs::Path path = kind == CsvKind::ByDate ? config_.CsvPath() : config_.TransposeCsvPath();
    auto text = fs::ReadText(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return CsvFile{path.filename().string(), std::move(*text)};
}

// A failed write is only logged: the change stays in memory, the request goes on, and the next
// Store writes the whole record again.
void VwsBackend::Store() {
    if (auto stored = config_.Store(); !stored)
        engine::DebugLog::Log("storeError: " + stored.error().message);
}

namespace {

// The members of a content record that lead to its picture.
struct ContentRecord {
    std::string result;
    std::string vuforia_target_id;
    std::string image;
    // These names are the JSON keys json::Read looks for, so they must match the content server's
    // answer.
    template <typename V>
    void VisitFields(V& v) {
        v("result", result);
        v("vuforia_target_id", vuforia_target_id);
        v("image", image);
    }
};

// Records are numbered from 1; the scan ends after this many missing numbers in a row, or at the ceiling.
constexpr int32_t kMissingRecordsInARow = 20;
// Bounds only the search by number; a record above it can still enter the map through the listing.
constexpr int32_t kMaxRecords = 5000;

}  // namespace

// Signs in once and keeps the token until an answer shows it is no longer accepted. Callers hold
// contentMutex_, which guards the token.
Result<std::string> VwsBackend::ContentToken() {
    if (!contentToken_.empty()) return contentToken_;
    const net::HttpExchange answer =
        net::HttpClient::Shared().SendBlocking(server::ContentServerRequests::SignIn(
            services_.contentUrl, services_.contentLogin, services_.contentPassword));
    if (answer.HasError()) {
        // Told apart from other failures, so the message points to the login settings and not to
        // the network.
        if (answer.statusCode() == 401)
            return Fail(
                ErrorCode::Refused,
                "сервер контента не принял вход: проверьте ARCON_CONTENT_LOGIN и ARCON_CONTENT_PASSWORD");
        return Fail(ErrorCode::Network,
                    "сервер контента " + services_.contentUrl + " недоступен: " + answer.error());
    }
    Result<std::string> token = server::TokenCut::Cut(answer.text());
    if (!token) return Fail(ErrorCode::Invalid, "сервер контента ответил на вход без токена");
    contentToken_ = std::move(*token);
    return contentToken_;
}

// An empty string means the record exists but has no picture. On an error before the record is
// parsed, cloudTarget stays as the caller passed it.
Result<std::string> VwsBackend::RecordPicture(int32_t record, std::string& cloudTarget) {
    Result<std::string> token = ContentToken();
    if (!token) return std::unexpected(token.error());
    const net::HttpExchange answer = net::HttpClient::Shared().SendBlocking(
        server::ContentServerRequests::TargetGet(services_.contentUrl, record, *token));
    // Tested before the general error check: a missing number is normal during the scan, which
    // goes on after NotFound but stops at any other error.
    if (answer.statusCode() == 404) return Fail(ErrorCode::NotFound, "нет записи " + std::to_string(record));
    if (answer.HasError()) {
        // This request still fails; dropping the token makes the next one sign in again.
        if (answer.statusCode() == 401) contentToken_.clear();
        return Fail(ErrorCode::Network, "запись " + std::to_string(record) + ": " + answer.error());
    }
    Result<ContentRecord> read = json::Read<ContentRecord>(answer.text());
    if (!read) return Fail(ErrorCode::Invalid, "запись " + std::to_string(record) + " не читается");
    // Set before the picture is looked at, so a record without a picture can still be matched to
    // its target.
    cloudTarget = read->vuforia_target_id;
    if (read->image.empty()) return std::string();
    Result<crypto::Bytes> bytes = crypto::Base64Decode(read->image);
    if (!bytes) return Fail(ErrorCode::Invalid, "картинка записи " + std::to_string(record) + " не в Base64");
    return std::string(bytes->begin(), bytes->end());
}

bool VwsBackend::ReadListing() {
    const auto now = std::chrono::steady_clock::now();
    if (!listingOffered_ || (listingRead_ && now - *listingRead_ < std::chrono::minutes(1))) return false;
    // Set before the request, so a failed attempt also counts and is not repeated within the
    // minute.
    listingRead_ = now;
    Result<std::string> token = ContentToken();
    if (!token) return false;
    auto listed = server::TargetRecordListing::Fetch(services_.contentUrl, *token);
    if (!listed) {
        // Unsupported turns the listing off for the life of this object, while a refusal only
        // drops the token.
        if (listed.error().code == ErrorCode::Unsupported) listingOffered_ = false;
        if (listed.error().code == ErrorCode::Refused) contentToken_.clear();
        return false;
    }
    // Records without a cloud target are skipped. If two records name the same target, the later
    // one in the listing wins.
    for (const auto& r : *listed)
        if (!r.vuforia_target_id.empty()) records_[r.vuforia_target_id] = static_cast<int32_t>(r.id);
    return true;
}

// Looks in three places, cheapest first: the record map, the server's listing, then record numbers
// one by one. Each step fills the map for later calls.
Result<std::string> VwsBackend::ContentPicture(std::string_view id, std::string_view name) {
    if (services_.contentUrl.empty())
        return Fail(ErrorCode::Unsupported, "адрес сервера контента не задан (ARCON_CONTENT_URL)");
    // Held across the network calls, so picture requests run one after another and a waiting one
    // can use the map its predecessor filled.
    std::lock_guard lock(contentMutex_);
    // The name is tried before the id, since a record may hold either. Empty keys are skipped.
    auto known = [&]() -> std::optional<int32_t> {
        for (std::string_view key : {name, id})
            if (auto it = records_.find(key); !key.empty() && it != records_.end()) return it->second;
        return std::nullopt;
    };
    // The record the map names, when it still refers to this target.
    auto fromKnown = [&]() -> std::optional<Result<std::string>> {
        // An empty optional means keep looking; a filled one is the final answer, be it a picture
        // or an error.
        auto record = known();
        if (!record) return std::nullopt;
        std::string cloud;
        Result<std::string> picture = RecordPicture(*record, cloud);
        if (picture && (cloud == name || cloud == id)) {
            if (picture->empty()) return Fail(ErrorCode::NotFound, "у записи цели нет картинки");
            return picture;
        }
        if (!picture && picture.error().code != ErrorCode::NotFound) return picture;
        // The record is gone or now names another target, so the numbering may have changed: the
        // whole map is dropped and the scan starts again from record 1.
        records_.clear();
        recordsRead_ = 0;
        return std::nullopt;
    };
    if (auto found = fromKnown()) return *found;
    // One listing names the cloud targets of all this login's records; records it does not show (older
    // than the listing, or of another login) are looked for one by one below.
    if (ReadListing())
        if (auto found = fromKnown()) return *found;
    // Reads on from the last record read: new records come after the old ones.
    for (int32_t missing = 0; recordsRead_ < kMaxRecords && missing < kMissingRecordsInARow;) {
        const int32_t record = recordsRead_ + 1;
        std::string cloud;
        Result<std::string> picture = RecordPicture(record, cloud);
        if (!picture && picture.error().code != ErrorCode::NotFound) return picture;
        // Moves on only when the number was read or found missing. After any other failure the
        // same number is tried next time.
        ++recordsRead_;
        if (!picture) {
            ++missing;
            continue;
        }
        // A record found restarts the count, so gaps of up to 19 numbers are crossed.
        missing = 0;
        // Records of other targets are remembered on the way, so later pictures need no new scan.
        if (!cloud.empty()) records_[cloud] = record;
        if (!cloud.empty() && (cloud == name || cloud == id)) {
            if (picture->empty()) return Fail(ErrorCode::NotFound, "у записи цели нет картинки");
            return picture;
        }
    }
    // The trailing missing numbers are read again next time: records may be added there.
    recordsRead_ = std::max<int32_t>(0, recordsRead_ - kMissingRecordsInARow);
    // With records 1 to 30, the scan read up to 50 and stepped back to 30, so the next call begins
    // at record 31.
    return Fail(ErrorCode::NotFound, "ни одна запись сервера контента не ссылается на эту цель");
}

Result<std::string> VwsBackend::ContentFile(int32_t fileId) {
    if (services_.contentUrl.empty())
        return Fail(ErrorCode::Unsupported, "адрес сервера контента не задан (ARCON_CONTENT_URL)");
    // Needed for the shared token; file requests therefore also wait for a picture search under
    // way.
    std::lock_guard lock(contentMutex_);
    Result<std::string> token = ContentToken();
    if (!token) return std::unexpected(token.error());
    const net::HttpExchange answer = net::HttpClient::Shared().SendBlocking(
        server::ContentServerRequests::TargetFileGet(services_.contentUrl, fileId, *token));
    const std::string what = "картинка контента № " + std::to_string(fileId);
    if (answer.statusCode() == 404) return Fail(ErrorCode::NotFound, "нет: " + what);
    if (answer.HasError()) {
        if (answer.statusCode() == 401) contentToken_.clear();
        return Fail(ErrorCode::Network, what + ": " + answer.error());
    }
    // The body is returned as received, unlike a record's picture, which arrives in Base64.
    return answer.text();
}

// Finds a target's metadata by querying the recognition service with its own picture and picking
// the match with the same id. Takes no lock, as it touches no shared state but the settings.
Result<std::string> VwsBackend::QueryMetadata(std::string_view id, std::string_view picture) {
    if (services_.query.url.empty())
        return Fail(ErrorCode::Unsupported, "служба распознавания не настроена (ключи клиента VWS)");
    vws::VwqClient client(services_.query);
    client.SetHttpClient(&net::HttpClient::Shared());
    vws::VwqQuery query;
    query.image = std::string(picture);
    // Similar targets may rank above the wanted one, so several matches are requested, each with
    // its target data.
    query.maxResults = 10;
    query.targetData = vws::TargetDataMode::All;
    auto answer = client.Query(query);
    if (!answer) return Fail(answer.error().code, answer.error().message);
    for (const vws::VwqMatch& m : answer->results) {
        if (m.targetId != id) continue;
        if (!m.data || !m.data->metadataBase64 || m.data->metadataBase64->empty())
            return Fail(ErrorCode::NotFound, "цель опубликована без метаданных");
        // Still in Base64; decoding is left to the caller.
        return *m.data->metadataBase64;
    }
    // Tells an unrecognised picture from one that matched other targets, and names the first of
    // those.
    return Fail(ErrorCode::NotFound,
                answer->results.empty() ? std::string("по картинке цели служба распознавания ничего не нашла")
                                        : "по картинке цели служба распознавания нашла другие цели (" +
                                              answer->results.front().targetId + ")");
}

}  // namespace arcon::dashboard
