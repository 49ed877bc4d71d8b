// Recognition statistics at the scale of ten years of daily saves: 1,000 targets x 3,650 samples.
// `stats save` merges today's counts into the save file; `stats export` writes the CSV and its transpose.
// Run one benchmark at a time (--benchmark_filter) to read its own peak_rss_MB. The export is judged against
// BM_StatsExportDenseGridAnchor, a plain dense-grid export of the same file in the same run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/fs/file_system.h"
#include "platform/json/writer.h"
#include "vws/export_data_reader.h"
#include "vws/vuforia_tools_configuration.h"

namespace {

using arcon::vws::VtTargetSummary;
using arcon::vws::VuforiaToolsConfiguration;

constexpr int kTargets = 1000;
constexpr int kDays = 3650;

double PeakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::string Quoted(const std::string& text) {
    std::string out;
    arcon::json::Writer::AppendQuoted(out, text, arcon::json::Escaping::Utf8);
    return out;
}

// A data folder with a save file of kDays samples for each of kTargets targets, ending yesterday.
class StatisticsData {
public:
    StatisticsData() {
        folder_ = std::filesystem::temp_directory_path() / ("arcon-bench-vws-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        arcon::fs::SetDataFolder(folder_);
        const auto today = std::chrono::sys_days(std::chrono::year{2030} / 1 / 1);
        std::vector<int> dates;
        for (int d = kDays; d >= 1; --d) {
            std::chrono::year_month_day day{today - std::chrono::days(d)};
            dates.push_back(static_cast<int>(day.year()) * 10000 +
                            static_cast<int>(unsigned(day.month())) * 100 +
                            static_cast<int>(unsigned(day.day())));
        }
        VuforiaToolsConfiguration config = Configuration(0);
        std::string text = "{\"targets\":[";
        text.reserve(static_cast<size_t>(kTargets) * kDays * 36 + kTargets * 400);
        for (int t = 0; t < kTargets; ++t) {
            const VtTargetSummary& s = config.targetSummaryList[static_cast<size_t>(t)];
            if (t > 0) text += ',';
            fmt::format_to(
                std::back_inserter(text),
                R"({{"result_code":"Success","transaction_id":"x","database_name":"bench",)"
                R"("target_name":{},"upload_date":"01/01/2020","active_flag":true,"status":"success",)"
                R"("tracking_rating":4,"reco_rating":"","total_recos":{},"current_month_recos":0,)"
                R"("previous_month_recos":0,"target_id":"{}","recoRecords":[)",
                Quoted(s.target_name), s.total_recos, s.target_id);
            for (int d = 0; d < kDays; ++d)
                fmt::format_to(std::back_inserter(text), R"({}{{"date":{},"recoCount":{}}})",
                               d > 0 ? "," : "", dates[static_cast<size_t>(d)], d * 3 + t);
            text += "]}";
        }
        text += "]}";
        saveFile_ = config.SaveFilePath();
        (void)arcon::fs::CreateFolders(saveFile_.parent_path());
        (void)arcon::fs::WriteText(saveFile_, text);
        pristine_ = folder_ / "pristine.txt";
        std::filesystem::copy_file(saveFile_, pristine_);
    }
    ~StatisticsData() { std::filesystem::remove_all(folder_); }

    // The listing of the targets as the tool has it before a save: current totals, no history in memory.
    static VuforiaToolsConfiguration Configuration(int extra) {
        VuforiaToolsConfiguration config;
        config.accountSummary.name = "bench";
        config.targetSummaryList.resize(kTargets);
        for (int t = 0; t < kTargets; ++t) {
            VtTargetSummary& s = config.targetSummaryList[static_cast<size_t>(t)];
            s.target_id = fmt::format("{:032x}", t * 7919 + 1);
            s.target_name =
                t % 10 == 0 ? fmt::format("Poster {}, \"large\"", t) : fmt::format("Poster {}", t);
            s.total_recos = kDays * 3 + t + extra;
        }
        return config;
    }

    // Puts the ten-year save file back (a save rewrites it with one more day).
    void Restore() const {
        std::filesystem::copy_file(pristine_, saveFile_, std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path saveFile_;
    std::filesystem::path pristine_;
};

void BM_StatsSave(benchmark::State& state) {
    StatisticsData data;
    arcon::clock::FakeClock clock(arcon::clock::FromUtc(2030, 1, 1, 12));
    arcon::clock::ScopedClock scoped(clock);
    for (auto _ : state) {
        state.PauseTiming();
        data.Restore();
        VuforiaToolsConfiguration config = StatisticsData::Configuration(1);
        state.ResumeTiming();
        auto saved = config.SaveRecoData();
        if (!saved) state.SkipWithError(saved.error().message.c_str());
        benchmark::DoNotOptimize(config);
    }
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_StatsSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StatsExport(benchmark::State& state) {
    StatisticsData data;
    VuforiaToolsConfiguration config = StatisticsData::Configuration(0);
    for (auto _ : state) {
        auto exported = config.ExportToCSV();
        if (!exported) state.SkipWithError(exported.error().message.c_str());
    }
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_StatsExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor of the export: a plain dense-grid export of the same file. It reads and parses the save file,
// fills one int grid (dates x targets, -1 for no sample) and writes both files from it; no quoting of
// names, no checks. The export above should stay within 1.2 times this.
void BM_StatsExportDenseGridAnchor(benchmark::State& state) {
    StatisticsData data;
    VuforiaToolsConfiguration config = StatisticsData::Configuration(0);
    for (auto _ : state) {
        auto text = arcon::fs::ReadText(config.SaveFilePath());
        auto saved = arcon::vws::ReadExportData(*text);
        text->clear();
        text->shrink_to_fit();
        std::vector<int32_t> dates;
        for (const auto& t : saved->targets)
            for (const auto& r : t.recoRecords) dates.push_back(r.date);
        std::sort(dates.begin(), dates.end(), std::greater<>());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        const size_t columns = saved->targets.size();
        std::vector<int32_t> grid(dates.size() * columns, -1);
        for (size_t t = 0; t < columns; ++t)
            for (const auto& r : saved->targets[t].recoRecords) {
                auto row =
                    std::lower_bound(dates.begin(), dates.end(), r.date, std::greater<>()) - dates.begin();
                grid[static_cast<size_t>(row) * columns + t] = r.recoCount;
            }
        std::string out = "Date";
        for (const auto& t : saved->targets) out += "," + t.target_name;
        out += '\n';
        for (size_t d = 0; d < dates.size(); ++d) {
            fmt::format_to(std::back_inserter(out), "{}", dates[d]);
            for (size_t t = 0; t < columns; ++t) {
                const int32_t cell = grid[d * columns + t];
                if (cell >= 0)
                    fmt::format_to(std::back_inserter(out), ",{}", cell);
                else
                    out += ",N/A";
            }
            out += '\n';
        }
        (void)arcon::fs::WriteText(config.CsvPath(), out);
        out = "Date";
        for (int32_t date : dates) fmt::format_to(std::back_inserter(out), ",{}", date);
        out += '\n';
        for (size_t t = 0; t < columns; ++t) {
            out += saved->targets[t].target_name;
            for (size_t d = 0; d < dates.size(); ++d) {
                const int32_t cell = grid[d * columns + t];
                if (cell >= 0)
                    fmt::format_to(std::back_inserter(out), ",{}", cell);
                else
                    out += ",N/A";
            }
            out += '\n';
        }
        (void)arcon::fs::WriteText(config.TransposeCsvPath(), out);
    }
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_StatsExportDenseGridAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
