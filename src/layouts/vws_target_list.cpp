/*
 * Fills and serves the list of database targets. A task fetches the ids, then one summary at a
 * time, and turns them into rows up to kMaxListed; a second task gathers the summaries for the
 * statistics. Both share busy_, which is raised before the task starts and lowered on each of its
 * return paths, and lastRequest_, from which Pace works out how long to wait. Button commands drop
 * a pending delete confirmation and are refused while a task runs. Handles are looked up again
 * after suspensions, because the objects behind them can go away between frames.
 */
#include "layouts/vws_target_list.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "layouts/screen_parts.h"
#include "layouts/tool_texts.h"
#include "platform/engine/engine.h"
#include "platform/json/reader.h"
#include "platform/net/request.h"
#include "platform/ui/image.h"
#include "vws/upload_date.h"

namespace arcon::layouts {

namespace {

constexpr engine::Color kRowColor{0.93f, 0.95f, 0.98f, 1};
constexpr engine::Color kOtherRowColor{0.86f, 0.90f, 0.96f, 1};
constexpr engine::Color kDeleteColor{0.95f, 0.70f, 0.68f, 1};
constexpr engine::Color kArmedColor{0.90f, 0.35f, 0.30f, 1};

std::string SummaryText(const VwsTargetList::Row& row) {
    const vws::VtTargetSummary& s = row.summary;
    // An unread summary has only its id filled in, so the counters are left out instead of being
    // shown as if the service had given them.
    if (!row.summaryRead) return fmt::format("id {} · сводка не получена", s.target_id);
    return fmt::format("{} · рейтинг {} · распознаваний {} (в этом месяце {}, в прошлом {}) · загружена {}{}",
                       TargetStatusText(s.status), s.tracking_rating, s.total_recos, s.current_month_recos,
                       s.previous_month_recos, ToolDateText(s.upload_date),
                       s.active_flag ? "" : " · не активна");
}

// Falls back to the id for a target with no name, such as a row whose summary was not read.
std::string NameOf(const VwsTargetList::Row& row) {
    return row.summary.target_name.empty() ? row.summary.target_id : row.summary.target_name;
}

void SetCaption(ui::Button& button, std::string_view text) {
    if (auto* caption = button.gameObject().GetComponentInChildren<ui::Label>(engine::IncludeInactive::Yes))
        caption->text = std::string(text);
}

}  // namespace

void VwsTargetList::Setup() { Refresh(); }

void VwsTargetList::Progress(const std::string& text) {
    if (ui::Label* label = progressLabel.Get()) label->text = text;
}

void VwsTargetList::Disarm() {
    for (Row& row : rows_) {
        if (!row.armed) continue;
        row.armed = false;
        if (ui::Button* b = row.deleteButton.Get()) {
            SetCaption(*b, kDeleteCaption);
            b->gameObject().GetComponent<ui::Image>()->color = kDeleteColor;
        }
    }
}

bool VwsTargetList::RefuseWhileBusy() {
    // Disarming comes before the busy test, so a refused press also cancels a waiting
    // confirmation. A caller that needs the armed flag has to read it first, as PressDelete does.
    Disarm();
    if (!busy_) return false;
    Progress("Подождите: запросы ещё идут");
    return true;
}

engine::Task VwsTargetList::Pace() {
    // Requests are spaced by 1/rate seconds: at 4 a second the gap would be 0.25, and a request
    // 0.1 after the last mark would wait 0.15. A negative lastRequest_ means no request yet, hence
    // no wait.
    const double gap = 1.0 / vws::VuforiaTools::kListingRequestsPerSecond;
    const double now = engine::Time::realtimeSinceStartup();
    if (lastRequest_ >= 0 && now - lastRequest_ < gap)
        co_await engine::WaitRealtime{gap - (now - lastRequest_)};
    lastRequest_ = engine::Time::realtimeSinceStartup();
}

Result<std::vector<std::string>> VwsTargetList::TargetIds() {
    vws::VuforiaTools* t = tools.Get();
    if (t == nullptr) return Fail(ErrorCode::Internal, "the VWS tool is gone");
    const std::string answer =
        t->VuforiaRequest("/targets", "GET", "", "", net::Request::Get(t->url() + "/targets"));
    if (answer == "fail") return Fail(ErrorCode::Network, "the service did not give the target list");
    return vws::VuforiaTools::GetTargetIDsFromString(answer);
}

Result<vws::VtTargetSummary> VwsTargetList::Summary(const std::string& targetId) {
    vws::VuforiaTools* t = tools.Get();
    if (t == nullptr) return Fail(ErrorCode::Internal, "the VWS tool is gone");
    const std::string answer = t->GetTargetSummary(targetId);
    if (answer == "fail")
        return Fail(ErrorCode::Network, "the service did not give the summary of " + targetId);
    auto summary = json::Read<vws::VtTargetSummary>(answer);
    if (!summary) return summary;
    // The row and the delete call go by the id that was asked for, whatever the answer held in
    // that member.
    summary->target_id = targetId;
    auto date = vws::RewriteUploadDate(answer);
    if (!date) return std::unexpected(std::move(date.error()));
    summary->upload_date = std::move(*date);
    return summary;
}

void VwsTargetList::Refresh() {
    if (RefuseWhileBusy()) return;
    // Set before StartTask and not inside the task, so that there is no gap in which a second
    // press could start another.
    busy_ = true;
    StartTask(List());
}

engine::Task VwsTargetList::List() {
    Progress("Загрузка списка целей…");
    // Gives the engine a frame to draw the progress text before a request blocks the thread.
    co_await engine::NextFrame{};
    if (vws::VuforiaTools* t = tools.Get()) {
        co_await Pace();
        auto account = json::Read<vws::VuforiaAccountSummary>(t->GetAccountSummary());
        if (ui::Label* label = databaseLabel.Get()) {
            label->text = account ? fmt::format("База «{}»: активных {}, неактивных {}, с ошибкой {}",
                                                account->name, account->active_images,
                                                account->inactive_images, account->failed_images)
                                  : std::string("Сводка базы не получена");
        }
    }
    co_await Pace();
    auto ids = TargetIds();
    // The old rows are still in place here, so a failed listing leaves the previous one on the
    // screen.
    if (!ids) {
        Progress("Список целей не получен: " + ToolReason(ids.error()));
        busy_ = false;
        co_return;
    }
    for (Row& row : rows_)
        if (engine::SceneObject* o = row.object.Get()) o->engine().Destroy(o);
    rows_.clear();
    total_ = ids->size();
    // With 120 targets total_ is 120 and shown is 50, which makes the last message name both
    // numbers.
    const size_t shown = std::min(total_, kMaxListed);
    for (size_t i = 0; i < shown; ++i) {
        Progress(fmt::format("Загрузка сводок: {} из {}", i + 1, shown));
        co_await engine::NextFrame{};
        co_await Pace();
        Row row;
        // The id is stored before the summary is asked for, so a target whose summary fails still
        // gets a row that can be deleted.
        row.summary.target_id = (*ids)[i];
        if (auto s = Summary((*ids)[i])) {
            row.summary = std::move(*s);
            row.summaryRead = true;
        }
        AddRow(std::move(row));
    }
    // AddRow has laid out the rows already; with an empty database this call is the one that
    // shrinks the content to nothing.
    LayOut();
    Progress(total_ > shown ? fmt::format("Целей: {}, показаны первые {}", total_, shown)
                            : fmt::format("Целей: {}", total_));
    busy_ = false;
}

void VwsTargetList::AddRow(Row row) {
    engine::SceneObject* content = listContent.Get();
    if (content == nullptr) return;
    const size_t index = rows_.size();
    // Placed at the origin for now; LayOut gives the position. The height is 8 less than the row
    // step, which leaves a gap between rows.
    engine::SceneObject* o =
        Place(*content, "Target" + std::to_string(index), {0, 0}, {1000, kRowHeight - 8});
    o->AddComponent<ui::Image>()->color = index % 2 == 0 ? kRowColor : kOtherRowColor;
    ui::Label* name = AddLabel(*o, "Name", {-110, 22}, {740, 50}, NameOf(row));
    name->fontStyle = ui::FontStyle::Bold;
    name->fontSize = 30;
    ui::Label* summary = AddLabel(*o, "Summary", {-110, -26}, {740, 56}, SummaryText(row));
    summary->fontSize = 20;
    ui::Button* remove = AddButton(*o, "Delete", {380, 0}, {220, 70}, std::string(kDeleteCaption));
    remove->gameObject().GetComponent<ui::Image>()->color = kDeleteColor;
    if (auto* caption =
            remove->gameObject().GetComponentInChildren<ui::Label>(engine::IncludeInactive::Yes)) {
        caption->fontSize = 22;
        caption->alignment = ui::TextAlignment::MiddleCenter;
    }
    // The handler keeps a checked handle and a copy of the id, not an index or a Row reference:
    // rows_ shifts on erase and may reallocate as it grows.
    engine::Handle<VwsTargetList> self(this);
    const std::string id = row.summary.target_id;
    remove->onClick.Add([self, id] {
        if (self) self->PressDelete(id);
    });
    row.object = o;
    row.deleteButton = remove;
    rows_.push_back(std::move(row));
    LayOut();
}

void VwsTargetList::LayOut() {
    engine::SceneObject* content = listContent.Get();
    if (content == nullptr) return;
    auto& ct = content->transform();
    // The content height follows the row count so that the scroll range fits: 3 rows give 360, the
    // third sitting at -240 from the top edge.
    ct.sizeDelta = {ct.sizeDelta.x, static_cast<float>(rows_.size()) * kRowHeight};
    for (size_t i = 0; i < rows_.size(); ++i) {
        engine::SceneObject* o = rows_[i].object.Get();
        if (o == nullptr) continue;
        auto& rt = o->transform();
        rt.anchorMin = rt.anchorMax = {0.5f, 1};
        rt.pivot = {0.5f, 1};
        rt.anchoredPosition = {0, -static_cast<float>(i) * kRowHeight};
    }
}

const VwsTargetList::Row* VwsTargetList::FindRow(const std::string& targetId) const {
    for (const Row& row : rows_)
        if (row.summary.target_id == targetId) return &row;
    return nullptr;
}

void VwsTargetList::PressDelete(const std::string& targetId) {
    auto found = std::find_if(rows_.begin(), rows_.end(),
                              [&](const Row& r) { return r.summary.target_id == targetId; });
    if (found == rows_.end()) return;
    // One armed control at a time, and only until something else is pressed.
    const bool armed = found->armed;
    // RefuseWhileBusy disarms this row too, so the flag saved above is put back afterwards;
    // without that a second press would arm again instead of deleting.
    if (RefuseWhileBusy()) return;
    found->armed = armed;
    const std::string name = NameOf(*found);
    if (!found->armed) {
        found->armed = true;
        if (ui::Button* b = found->deleteButton.Get()) {
            SetCaption(*b, kConfirmCaption);
            b->gameObject().GetComponent<ui::Image>()->color = kArmedColor;
        }
        Progress("Удалить цель «" + name + "»? Нажмите ещё раз");
        return;
    }
    vws::VuforiaTools* t = tools.Get();
    // Only the exact answer "Deleted" counts as success; after anything else the row stays,
    // unarmed.
    if (t == nullptr || t->DeleteTarget(targetId) != "Deleted") {
        Disarm();
        Progress("Цель «" + name + "» не удалена: сервис отказал (цель ещё обрабатывается?)");
        return;
    }
    // The delete does not wait in Pace but still moves the mark, so that a listing started right
    // after it keeps its distance.
    lastRequest_ = engine::Time::realtimeSinceStartup();
    if (engine::SceneObject* o = found->object.Get()) o->engine().Destroy(o);
    rows_.erase(found);
    if (total_ > 0) --total_;
    std::erase_if(t->vtc.targetSummaryList,
                  [&](const vws::VtTargetSummary& s) { return s.target_id == targetId; });
    LayOut();
    Progress("Цель «" + name + "» удалена");
}

void VwsTargetList::SaveStatistics() {
    // Needed in addition to RefuseWhileBusy, since the recordError branch returns before reaching
    // it.
    Disarm();
    if (recordError) {
        Progress("Статистика недоступна: запись инструмента не прочитана, проверьте файл в папке данных");
        return;
    }
    if (RefuseWhileBusy()) return;
    busy_ = true;
    StartTask(Statistics());
}

engine::Task VwsTargetList::Statistics() {
    Progress("Статистика: список целей…");
    co_await engine::NextFrame{};
    co_await Pace();
    auto ids = TargetIds();
    if (!ids) {
        Progress("Статистика не сохранена: " + ToolReason(ids.error()));
        busy_ = false;
        co_return;
    }
    // Summaries are gathered in a local list, and the tool's record is touched after the last one
    // has arrived; a failure midway leaves it as it was.
    std::vector<vws::VtTargetSummary> all;
    all.reserve(ids->size());
    for (size_t i = 0; i < ids->size(); ++i) {
        Progress(fmt::format("Статистика: сводка {} из {}", i + 1, ids->size()));
        co_await engine::NextFrame{};
        co_await Pace();
        auto s = Summary((*ids)[i]);
        // A summary that is missing would drop the target's history from the save file: nothing is written.
        if (!s) {
            Progress("Статистика не сохранена: " + ToolReason(s.error()));
            busy_ = false;
            co_return;
        }
        all.push_back(std::move(*s));
    }
    vws::VuforiaTools* t = tools.Get();
    if (t == nullptr) {
        busy_ = false;
        co_return;
    }
    // The old list is kept for putting back if SaveRecoData fails, so memory does not run ahead of
    // the save file.
    std::vector<vws::VtTargetSummary> previous = std::move(t->vtc.targetSummaryList);
    t->vtc.targetSummaryList = std::move(all);
    if (auto saved = t->vtc.SaveRecoData(); !saved) {
        t->vtc.targetSummaryList = std::move(previous);
        Progress("Статистика не сохранена: " + ToolReason(saved.error()));
        busy_ = false;
        co_return;
    }
    // By now the statistics are written, so a failed Store reports a partial success and the new
    // list stays.
    if (auto stored = t->vtc.Store(); !stored) {
        Progress("Статистика сохранена, но запись инструмента — нет: " + ToolReason(stored.error()));
    } else {
        Progress(fmt::format("Статистика сохранена: целей {}", t->vtc.targetSummaryList.size()));
    }
    if (ui::Label* label = saveFileLabel.Get())
        label->text = "Файл статистики: " + t->vtc.SaveFilePath().string();
    busy_ = false;
}

void VwsTargetList::ExportStatistics() {
    Disarm();
    if (recordError) {
        Progress("Статистика недоступна: запись инструмента не прочитана, проверьте файл в папке данных");
        return;
    }
    // Export has no suspension point, so it tests busy_ but does not set it.
    if (RefuseWhileBusy()) return;
    vws::VuforiaTools* t = tools.Get();
    if (t == nullptr) return;
    if (auto r = t->vtc.ExportToCSV(); !r) {
        Progress("CSV не записан: " + ToolReason(r.error()));
        return;
    }
    if (ui::Label* label = csvLabel.Get()) label->text = "CSV по датам: " + t->vtc.CsvPath().string();
    if (ui::Label* label = transposeCsvLabel.Get())
        label->text = "CSV по целям: " + t->vtc.TransposeCsvPath().string();
    Progress("CSV записаны");
}

}  // namespace arcon::layouts
