#include "vws/vuforia_tools_configuration.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "platform/clock/clock.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "vws/csv.h"
#include "vws/export_data_reader.h"
#include "vws/json_syntax_position.h"

namespace arcon::vws {
namespace {

// The fields of the record that the data file holds: all but the two keys, in declaration order.
struct StoredConfiguration {
    bool wideMode = false;
    VuforiaAccountSummary accountSummary;
    std::vector<VtTargetSummary> targetSummaryList;
    bool targetListComplete = false;

    template <typename V>
    void VisitFields(V& v) {
        v("wideMode", wideMode);
        v("accountSummary", accountSummary);
        v("targetSummaryList", targetSummaryList);
        v("targetListComplete", targetListComplete);
    }
};

std::string PathText(const fs::Path& file) { return file.string(); }

template <typename R>
Result<R> ReadJsonFile(const fs::Path& file) {
    auto text = fs::ReadText(file);
    if (!text) return Fail(text.error().code, fmt::format("{}: {}", PathText(file), text.error().message));
    R record{};
    if (auto r = json::Read(*text, record); !r) {
        if (auto offset = JsonSyntaxErrorOffset(*text))
            return Fail(ErrorCode::Invalid,
                        fmt::format("{}: invalid JSON at {}", PathText(file), LineAndColumn(*text, *offset)));
        return Fail(ErrorCode::Invalid, fmt::format("{}: {}", PathText(file), r.error().message));
    }
    return record;
}

// A number in decimal, as "{}" formats it, without going through a formatting call per cell: the
// export writes millions of them.
void AppendNumber(std::string& out, int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// One cell of the export after its comma: the count, or N/A for a day without a sample.
void AppendCell(std::string& out, const std::optional<int32_t>& cell) {
    if (cell) {
        out.push_back(',');
        AppendNumber(out, *cell);
    } else {
        out += ",N/A";
    }
}

// The save file, read target by target (it holds every daily sample of every target).
Result<VtTargetSummaryExportData> ReadSaveFile(const fs::Path& file) {
    auto text = fs::ReadText(file);
    if (!text) return Fail(text.error().code, fmt::format("{}: {}", PathText(file), text.error().message));
    auto data = ReadExportData(*text);
    if (!data) return Fail(ErrorCode::Invalid, fmt::format("{}: {}", PathText(file), data.error().message));
    return data;
}

Result<void> WriteFile(const fs::Path& file, std::string_view text) {
    if (auto r = fs::WriteText(file, text); !r)
        return Fail(r.error().code, fmt::format("{}: {}", PathText(file), r.error().message));
    return {};
}

Result<void> EnsureFolder(const fs::Path& folder) {
    if (auto r = fs::CreateFolders(folder); !r)
        return Fail(r.error().code, fmt::format("{}: {}", PathText(folder), r.error().message));
    return {};
}

fs::Path StatisticsFolderPath() { return fs::DataFolder() / VuforiaToolsConfiguration::kStatisticsFolder; }

}  // namespace

fs::Path VuforiaToolsConfiguration::DataFile() { return fs::DataFolder() / kDataFileName; }

Result<VuforiaToolsConfiguration> VuforiaToolsConfiguration::Load(std::string accessKey,
                                                                  std::string secretKey) {
    VuforiaToolsConfiguration config;
    fs::Path file = DataFile();
    if (fs::Exists(file)) {
        auto stored = ReadJsonFile<StoredConfiguration>(file);
        if (!stored) return std::unexpected(std::move(stored.error()));
        config.wideMode = stored->wideMode;
        config.accountSummary = std::move(stored->accountSummary);
        config.targetSummaryList = std::move(stored->targetSummaryList);
        config.targetListComplete = stored->targetListComplete;
    }
    config.accessKey = std::move(accessKey);
    config.secretKey = std::move(secretKey);
    return config;
}

Result<void> VuforiaToolsConfiguration::Store() const {
    fs::Path file = DataFile();
    if (auto r = EnsureFolder(file.parent_path()); !r) return r;
    json::Writer w;
    w.BeginObject().Key("wideMode").Bool(wideMode).Key("accountSummary");
    json::WriteValue(w, accountSummary);
    w.Key("targetSummaryList");
    json::WriteValue(w, targetSummaryList);
    w.Key("targetListComplete").Bool(targetListComplete);
    w.EndObject();
    return WriteFile(file, w.text());
}

std::string VuforiaToolsConfiguration::EditingForm() const {
    auto state = [](const std::string& key) { return key.empty() ? "not set" : "set"; };
    return fmt::format(
        "Server Access Keys\n"
        "  Access Key: {}\n"
        "  Secret Key: {}\n"
        "Window Settings\n"
        "  Wide Mode: {}\n",
        state(accessKey), state(secretKey), wideMode ? "true" : "false");
}

std::string VuforiaToolsConfiguration::FilePrefix() const {
    std::string prefix = accountSummary.name;
    for (char& c : prefix) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return prefix;
}

fs::Path VuforiaToolsConfiguration::SaveFilePath() const {
    return StatisticsFolderPath() / (FilePrefix() + "RecoDataSave.txt");
}

fs::Path VuforiaToolsConfiguration::CsvPath() const {
    return StatisticsFolderPath() / (FilePrefix() + "RecoDataSave.csv");
}

fs::Path VuforiaToolsConfiguration::TransposeCsvPath() const {
    return StatisticsFolderPath() / ("transpose" + FilePrefix() + "RecoDataSave.csv");
}

Result<void> VuforiaToolsConfiguration::SaveRecoData() {
    const int32_t today = clock::TodayNumber();
    fs::Path file = SaveFilePath();

    if (!fs::Exists(file)) {
        if (auto r = EnsureFolder(file.parent_path()); !r) return r;
        for (VtTargetSummary& s : targetSummaryList) s.recoRecords = {RecoRecord{today, s.total_recos}};
    } else {
        // Everything is read before any summary changes, so a bad file leaves the list as it was.
        auto saved = ReadSaveFile(file);
        if (!saved) return std::unexpected(std::move(saved.error()));
        std::unordered_map<std::string_view, size_t> firstById;
        firstById.reserve(saved->targets.size());
        for (size_t i = 0; i < saved->targets.size(); ++i) firstById.emplace(saved->targets[i].target_id, i);

        // A saved history moves to the first summary that takes it; a second summary of the same id
        // copies it from there.
        std::unordered_map<size_t, size_t> takenBy;
        for (size_t k = 0; k < targetSummaryList.size(); ++k) {
            VtTargetSummary& s = targetSummaryList[k];
            auto found = firstById.find(s.target_id);
            if (found == firstById.end()) {
                s.recoRecords.clear();
            } else if (auto taken = takenBy.find(found->second); taken != takenBy.end()) {
                s.recoRecords = targetSummaryList[taken->second].recoRecords;
                std::erase_if(s.recoRecords, [today](const RecoRecord& r) { return r.date == today; });
            } else {
                s.recoRecords = std::move(saved->targets[found->second].recoRecords);
                takenBy.emplace(found->second, k);
                std::erase_if(s.recoRecords, [today](const RecoRecord& r) { return r.date == today; });
            }
            s.recoRecords.push_back(RecoRecord{today, s.total_recos});
        }
    }

    size_t samples = 0;
    for (const VtTargetSummary& s : targetSummaryList) samples += s.recoRecords.size();
    json::Writer w;
    w.Reserve(samples * 36 + targetSummaryList.size() * 400 + 16);
    w.BeginObject().Key("targets");
    json::WriteValue(w, targetSummaryList);
    w.EndObject();
    return WriteFile(file, w.text());
}

Result<void> VuforiaToolsConfiguration::ExportToCSV() const {
    auto saved = ReadSaveFile(SaveFilePath());
    if (!saved) return std::unexpected(std::move(saved.error()));
    const std::vector<VtTargetSummary>& targets = saved->targets;

    std::vector<int32_t> dates;
    for (const VtTargetSummary& t : targets)
        for (const RecoRecord& r : t.recoRecords) dates.push_back(r.date);
    std::sort(dates.begin(), dates.end(), std::greater<>());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    // The count of each target on each date: one pass over the samples instead of a search per cell. A
    // date that occurs twice in one history (an edited file) keeps the last of its counts.
    const size_t columns = targets.size();
    std::vector<std::optional<int32_t>> grid(dates.size() * columns);
    for (size_t t = 0; t < columns; ++t) {
        for (const RecoRecord& r : targets[t].recoRecords) {
            auto row = std::lower_bound(dates.begin(), dates.end(), r.date, std::greater<>()) - dates.begin();
            grid[static_cast<size_t>(row) * columns + t] = r.recoCount;
        }
    }

    std::string out;
    out.reserve((dates.size() + 1) * (columns * 7 + 10));
    out += "Date";
    for (const VtTargetSummary& t : targets) {
        out.push_back(',');
        AppendCsvCell(out, t.target_name);
    }
    out.push_back('\n');
    for (size_t d = 0; d < dates.size(); ++d) {
        AppendNumber(out, dates[d]);
        for (size_t t = 0; t < columns; ++t) AppendCell(out, grid[d * columns + t]);
        out.push_back('\n');
    }
    if (auto r = WriteFile(CsvPath(), out); !r) return r;

    // The transpose straight from the grid, with no second reading of the file: every line of the file
    // just written has one cell per column and each cell reads back to what was written, so this is
    // the text ExportTransposeCSV would make from it.
    out.clear();
    out += "Date";
    for (int32_t date : dates) {
        out.push_back(',');
        AppendNumber(out, date);
    }
    out.push_back('\n');
    for (size_t t = 0; t < columns; ++t) {
        AppendCsvCell(out, targets[t].target_name);
        for (size_t d = 0; d < dates.size(); ++d) AppendCell(out, grid[d * columns + t]);
        out.push_back('\n');
    }
    return WriteFile(TransposeCsvPath(), out);
}

Result<void> VuforiaToolsConfiguration::ExportTransposeCSV() const {
    fs::Path csv = CsvPath();
    auto text = fs::ReadText(csv);
    if (!text) return Fail(text.error().code, fmt::format("{}: {}", PathText(csv), text.error().message));
    std::vector<CsvRow> rows = ParseCsv(*text);
    text->clear();
    text->shrink_to_fit();

    // A line with more cells than the header (a hand-edited file) widens the grid.
    size_t columns = 0;
    size_t bytes = 0;
    size_t cells = 0;
    for (const CsvRow& row : rows) {
        columns = std::max(columns, row.size());
        cells += row.size();
        for (const std::string& cell : row) bytes += cell.size() + 1;
    }
    // Widening must not let a small file ask for an enormous one: one line of 100,000 cells over 100,000
    // short lines would be 10^10 cells.
    constexpr size_t kSlackCells = size_t{1} << 20;
    if (!rows.empty() && columns > (4 * cells + kSlackCells) / rows.size())
        return Fail(ErrorCode::TooLarge,
                    fmt::format("{}: its lines differ too much in length to be transposed", PathText(csv)));

    std::string out;
    out.reserve(bytes + columns * 2 + 16);
    for (size_t c = 0; c < columns; ++c) {
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r > 0) out.push_back(',');
            if (c < rows[r].size()) AppendCsvCell(out, rows[r][c]);
        }
        out.push_back('\n');
    }
    return WriteFile(TransposeCsvPath(), out);
}

}  // namespace arcon::vws
