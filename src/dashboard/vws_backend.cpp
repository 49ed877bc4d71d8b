#include "dashboard/vws_backend.h"

#include <algorithm>

#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/json/reader.h"
#include "vws/target_update_body.h"
#include "vws/vuforia_tools.h"

namespace arcon::dashboard {

namespace {

Error Refused(std::string_view what, const vws::VwsError& e) {
    return Error(e.code, std::string(what) + ": " + e.message);
}

}  // namespace

VwsBackend::VwsBackend(std::string vwsUrl, vws::VuforiaToolsConfiguration configuration)
    : endpoint_{std::move(vwsUrl), configuration.accessKey, configuration.secretKey},
      config_(std::move(configuration)) {}

VwsBackend::~VwsBackend() {
    stopping_ = true;
    if (jobThread_.joinable()) jobThread_.join();
}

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

Result<std::vector<vws::RecoRecord>> VwsBackend::History(std::string_view id) {
    fs::Path file;
    {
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

void VwsBackend::RefreshEntry(std::string_view id) {
    auto summary = Client().TargetSummary(id);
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
        summary->recoRecords = std::move(found->recoRecords);
        *found = std::move(*summary);
    } else {
        list.push_back(std::move(*summary));
    }
    Store();
}

Result<void> VwsBackend::Update(std::string_view id, const std::optional<std::string>& name,
                                std::optional<bool> active) {
    vws::VwsClient client = Client();
    // The update body always carries the width and the active flag: both come from the current record
    // unless changed.
    auto record = client.Target(id);
    if (!record) return std::unexpected(Refused("запись цели недоступна", record.error()));
    const float width = record->target_record.width > 0 ? record->target_record.width : 1.0f;
    auto updated = client.UpdateTarget(
        id, vws::BuildTargetUpdateBody(name, width, std::nullopt,
                                       active.value_or(record->target_record.active_flag), std::nullopt));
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
    RefreshEntry(id);
    if (!deleted) return std::unexpected(Refused("служба VWS не удалила цель", deleted.error()));
    return {};
}

bool VwsBackend::StartJob(JobState::Kind kind) {
    std::lock_guard lock(jobMutex_);
    if (job_.running) return false;
    if (jobThread_.joinable()) jobThread_.join();
    job_ = JobState{kind, true, 0, 0, {}, false};
    jobThread_ = std::thread([this, kind] { RunJob(kind); });
    return true;
}

JobState VwsBackend::Job() {
    std::lock_guard lock(jobMutex_);
    return job_;
}

void VwsBackend::RunJob(JobState::Kind kind) {
    auto finish = [this](std::string outcome, bool failed) {
        std::lock_guard lock(jobMutex_);
        job_.running = false;
        job_.outcome = std::move(outcome);
        job_.failed = failed;
    };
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
        if (stopping_) return finish("прервано", true);
        auto summary = client.TargetSummary(ids->results[i]);
        // A target deleted while the listing runs is left out; any other failure ends the job.
        if (summary)
            list.push_back(std::move(*summary));
        else if (!summary.error().IsUnknownTarget())
            return finish(Refused("сводка цели " + ids->results[i] + " недоступна", summary.error()).message,
                          true);
        std::lock_guard lock(jobMutex_);
        job_.done = i + 1;
    }

    std::lock_guard lock(configMutex_);
    const size_t count = list.size();
    config_.targetSummaryList = std::move(list);
    Store();
    if (kind == JobState::Kind::Refresh)
        return finish("Список целей обновлён: " + std::to_string(count), false);
    if (auto saved = config_.SaveRecoData(); !saved)
        return finish("статистика не сохранена: " + saved.error().message, true);
    Store();
    if (auto exported = config_.ExportToCSV(); !exported)
        return finish("CSV не записан: " + exported.error().message, true);
    finish("Статистика сохранена: целей " + std::to_string(count), false);
}

Result<CsvFile> VwsBackend::Csv(CsvKind kind) {
    std::lock_guard lock(configMutex_);
    if (!fs::Exists(config_.SaveFilePath()))
        return std::unexpected(Error(
            ErrorCode::NotFound, "Статистика ещё не сохранялась: нажмите «Сохранить статистику» на сводке"));
    if (auto exported = config_.ExportToCSV(); !exported) return std::unexpected(std::move(exported.error()));
    const fs::Path path = kind == CsvKind::ByDate ? config_.CsvPath() : config_.TransposeCsvPath();
    auto text = fs::ReadText(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return CsvFile{path.filename().string(), std::move(*text)};
}

void VwsBackend::Store() {
    if (auto stored = config_.Store(); !stored)
        engine::DebugLog::Log("storeError: " + stored.error().message);
}

}  // namespace arcon::dashboard
