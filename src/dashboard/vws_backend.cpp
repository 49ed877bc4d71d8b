#include "dashboard/vws_backend.h"

#include <algorithm>

#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/headless/headless_driver.h"
#include "platform/json/reader.h"
#include "vws/vuforia_tools.h"

namespace arcon::dashboard {

namespace {

Error Refused(std::string what) {
    return Error(ErrorCode::Http, "служба VWS не выполнила запрос: " + std::move(what) +
                                      " (подробности в журнале, arcon dashboard --verbose)");
}

// The service's answer to a summary request, with the id it was asked for.
Result<vws::VtTargetSummary> ReadSummary(std::string_view id, const std::string& answer) {
    if (answer == "fail") return std::unexpected(Refused("сводка цели " + std::string(id)));
    auto summary = json::Read<vws::VtTargetSummary>(answer);
    if (!summary)
        return std::unexpected(
            Error(ErrorCode::Invalid, "непонятный ответ службы VWS: " + summary.error().message));
    summary->target_id = std::string(id);
    return summary;
}

}  // namespace

VwsBackend::VwsBackend(std::string vwsUrl, vws::VuforiaToolsConfiguration configuration)
    : driver_(std::make_unique<headless::HeadlessDriver>()) {
    tools_ = driver_->canvas().CreateChild("VuforiaTools")->AddComponent<vws::VuforiaTools>();
    tools_->vtc = std::move(configuration);
    tools_->SetUrl(std::move(vwsUrl));
    driver_->RunFrame();  // set-up: the keys go from the record into the component
}

VwsBackend::~VwsBackend() {
    stopping_ = true;
    if (jobThread_.joinable()) jobThread_.join();
}

Result<vws::VuforiaAccountSummary> VwsBackend::AccountSummary() {
    std::lock_guard lock(toolMutex_);
    return AccountSummaryLocked();
}

Result<vws::VuforiaAccountSummary> VwsBackend::AccountSummaryLocked() {
    std::string answer = tools_->GetAccountSummary();
    if (answer == "fail") return std::unexpected(Refused("сводка базы"));
    auto summary = json::Read<vws::VuforiaAccountSummary>(answer);
    if (!summary)
        return std::unexpected(
            Error(ErrorCode::Invalid, "непонятный ответ службы VWS: " + summary.error().message));
    // The database name names the statistics files.
    if (tools_->vtc.accountSummary.name != summary->name) {
        tools_->vtc.accountSummary = *summary;
        Store();
    }
    return summary;
}

std::vector<vws::VtTargetSummary> VwsBackend::Targets() {
    std::lock_guard lock(toolMutex_);
    std::vector<vws::VtTargetSummary> list = tools_->vtc.targetSummaryList;
    for (auto& t : list) t.recoRecords.clear();
    return list;
}

Result<vws::VtTargetSummary> VwsBackend::Target(std::string_view id) {
    std::lock_guard lock(toolMutex_);
    return ReadSummary(id, tools_->GetTargetSummary(id));
}

Result<std::vector<vws::RecoRecord>> VwsBackend::History(std::string_view id) {
    fs::Path file;
    {
        std::lock_guard lock(toolMutex_);
        file = tools_->vtc.SaveFilePath();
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

Result<void> VwsBackend::Update(std::string_view id, const std::optional<std::string>& name,
                                std::optional<bool> active) {
    std::lock_guard lock(toolMutex_);
    // The update body always carries the width and the active flag: both come from the current record
    // unless changed.
    std::string answer = tools_->ReturnCharacterName(id);
    if (answer == "fail") return std::unexpected(Refused("запись цели " + std::string(id)));
    auto record = json::Read<vws::VtTargetResultCode>(answer);
    if (!record)
        return std::unexpected(
            Error(ErrorCode::Invalid, "непонятный ответ службы VWS: " + record.error().message));
    const float width = record->target_record.width > 0 ? record->target_record.width : 1.0f;
    std::string result = tools_->UpdateTarget(
        id, name, width, std::nullopt, active.value_or(record->target_record.active_flag), std::nullopt);
    Store();
    if (result == "fail") return std::unexpected(Refused("изменение цели " + std::string(id)));
    return {};
}

Result<void> VwsBackend::SetActive(std::string_view id, bool active) {
    return Update(id, std::nullopt, active);
}

Result<void> VwsBackend::Rename(std::string_view id, std::string_view name) {
    return Update(id, std::string(name), std::nullopt);
}

Result<void> VwsBackend::Delete(std::string_view id) {
    std::lock_guard lock(toolMutex_);
    std::string result = tools_->DeleteTarget(id);
    Store();
    if (result == "fail") return std::unexpected(Refused("удаление цели " + std::string(id)));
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
    auto sleep = [this](std::chrono::milliseconds span) {
        if (sleeper_)
            sleeper_(span);
        else
            std::this_thread::sleep_for(span);
    };
    vws::RequestPacer pacer(vws::VuforiaTools::kListingRequestsPerSecond);

    std::vector<std::string> ids;
    {
        std::lock_guard lock(toolMutex_);
        // The database name first: it names the statistics files.
        if (auto summary = AccountSummaryLocked(); !summary) return finish(summary.error().message, true);
        pacer.BeforeRequest(sleep);
        std::string answer =
            tools_->VuforiaRequest("/targets", "GET", "", "", net::Request::Get(tools_->url() + "/targets"));
        if (answer == "fail") return finish(Refused("список целей").message, true);
        auto read = vws::VuforiaTools::GetTargetIDsFromString(answer);
        if (!read) return finish("непонятный список целей: " + read.error().message, true);
        ids = std::move(*read);
    }
    {
        std::lock_guard lock(jobMutex_);
        job_.total = ids.size();
    }
    std::vector<vws::VtTargetSummary> list;
    list.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (stopping_) return finish("прервано", true);
        pacer.BeforeRequest(sleep);
        Result<vws::VtTargetSummary> summary;
        {
            std::lock_guard lock(toolMutex_);
            summary = ReadSummary(ids[i], tools_->GetTargetSummary(ids[i]));
        }
        // A target deleted while the listing runs is left out; any other failure ends the job.
        if (!summary) return finish(summary.error().message, true);
        list.push_back(std::move(*summary));
        std::lock_guard lock(jobMutex_);
        job_.done = i + 1;
    }

    std::lock_guard lock(toolMutex_);
    tools_->vtc.targetSummaryList = std::move(list);
    Store();
    if (kind == JobState::Kind::Refresh)
        return finish("Список целей обновлён: " + std::to_string(ids.size()), false);
    if (auto saved = tools_->vtc.SaveRecoData(); !saved)
        return finish("статистика не сохранена: " + saved.error().message, true);
    Store();
    if (auto exported = tools_->vtc.ExportToCSV(); !exported)
        return finish("CSV не записан: " + exported.error().message, true);
    finish("Статистика сохранена: " + std::to_string(ids.size()) + " целей", false);
}

Result<CsvFile> VwsBackend::Csv(CsvKind kind) {
    std::lock_guard lock(toolMutex_);
    const vws::VuforiaToolsConfiguration& c = tools_->vtc;
    if (!fs::Exists(c.SaveFilePath()))
        return std::unexpected(
            Error(ErrorCode::NotFound, "Статистика ещё не сохранялась: нажмите «Сохранить статистику»"));
    if (auto exported = c.ExportToCSV(); !exported) return std::unexpected(std::move(exported.error()));
    const fs::Path path = kind == CsvKind::ByDate ? c.CsvPath() : c.TransposeCsvPath();
    auto text = fs::ReadText(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return CsvFile{path.filename().string(), std::move(*text)};
}

void VwsBackend::Store() {
    if (auto stored = tools_->vtc.Store(); !stored)
        engine::DebugLog::Log("storeError: " + stored.error().message);
}

}  // namespace arcon::dashboard
