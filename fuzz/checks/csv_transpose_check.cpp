// The CSV reader and the transposed export built from it. Parsed rows written back cell by cell parse to
// the same rows; the transposed file written from any CSV file holds, in row c and column r, the cell c
// of row r of the CSV (empty where that row is shorter), or the export is refused as too large.
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include <stdlib.h>

#include "checks/fuzz_checks.h"
#include "platform/fs/file_system.h"
#include "vws/csv.h"
#include "vws/vuforia_tools_configuration.h"

namespace arcon::fuzz {
namespace {

std::string WriteRows(const std::vector<vws::CsvRow>& rows) {
    std::string out;
    for (const vws::CsvRow& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out.push_back(',');
            vws::AppendCsvCell(out, row[c]);
        }
        out.push_back('\n');
    }
    return out;
}

// A data folder of this process's own, made once; on tmpfs when there is one, since every write is flushed.
const vws::VuforiaToolsConfiguration* Configuration() {
    static const vws::VuforiaToolsConfiguration* config = []() -> vws::VuforiaToolsConfiguration* {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string folder = (base / "arcon-fuzz-csv-XXXXXX").string();
        if (!mkdtemp(folder.data())) return nullptr;
        fs::SetDataFolder(folder);
        auto* c = new vws::VuforiaToolsConfiguration;
        c->accountSummary.name = "fuzz";
        if (!fs::CreateFolders(c->CsvPath().parent_path())) return nullptr;
        return c;
    }();
    return config;
}

}  // namespace

std::string CheckCsvTranspose(Input input) {
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::vector<vws::CsvRow> rows = vws::ParseCsv(text);
    for (const vws::CsvRow& row : rows)
        if (row.empty()) return "a record without cells";
    if (vws::ParseCsv(WriteRows(rows)) != rows) return "rows written back do not parse to the same rows";

    const vws::VuforiaToolsConfiguration* config = Configuration();
    if (!config) return "no data folder for the CSV files";
    if (!fs::WriteText(config->CsvPath(), text)) return "the CSV file could not be written";
    auto exported = config->ExportTransposeCSV();
    if (!exported) {
        if (exported.error().code == ErrorCode::TooLarge) return {};
        return "the transposed export failed: " + exported.error().message;
    }
    auto transposed = fs::ReadText(config->TransposeCsvPath());
    if (!transposed) return "no transposed file";
    const std::vector<vws::CsvRow> t = vws::ParseCsv(*transposed);
    size_t columns = 0;
    for (const vws::CsvRow& row : rows) columns = std::max(columns, row.size());
    if (t.size() != columns) return "the transposed file has not one row per column";
    for (size_t c = 0; c < columns; ++c) {
        if (t[c].size() != rows.size()) return "a transposed row has not one cell per CSV row";
        for (size_t r = 0; r < rows.size(); ++r) {
            if (t[c][r] != (c < rows[r].size() ? rows[r][c] : std::string()))
                return "a transposed cell differs from its CSV cell";
        }
    }
    return {};
}

}  // namespace arcon::fuzz
