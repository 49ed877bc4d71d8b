/*
 * Turns a history of running totals into daily growth and draws it as SVG text. Dates come in as
 * yyyymmdd numbers and are converted to day numbers for comparing and spacing, then back to dates
 * for the labels. The three public steps are independent: derive the daily values, narrow them to
 * a period, draw what is left. Entries whose date cannot be converted are left out of the drawing.
 */
#include "dashboard/reco_chart.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

namespace arcon::dashboard {

namespace {

// Sizes in viewBox units. The margins leave a plot of 688 by 204 with its baseline at y = 220; the
// left one holds the scale values, the bottom one the day labels.
constexpr int kWidth = 760;
constexpr int kHeight = 260;
constexpr int kLeft = 56;
constexpr int kRight = 16;
constexpr int kTop = 16;
constexpr int kBottom = 40;

std::string DateLabel(int32_t date) { return fmt::format("{:02}.{:02}", date % 100, date / 100 % 100); }
std::string FullDate(int32_t date) {
    return fmt::format("{:02}.{:02}.{:04}", date % 100, date / 100 % 100, date / 10000);
}

int32_t FromDayNumber(int64_t day) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    return static_cast<int32_t>(static_cast<int>(ymd.year()) * 10000 +
                                static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
                                static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// The smallest of 1, 2, 5 times a power of ten that is at least the value.
int64_t NiceCeiling(int64_t value) {
    if (value <= 1) return 1;
    // The loop below leaves the largest power of ten not above the value, so one of the steps
    // fits: 37 has power 10 and gives 50, while 700 has power 100 and needs step 10 for 1000.
    int64_t power = 1;
    while (power * 10 <= value) power *= 10;
    for (int64_t step : {1, 2, 5, 10})
        if (step * power >= value) return step * power;
    return 10 * power;
}

}  // namespace

std::optional<int64_t> DayNumber(int32_t date) {
    if (date <= 0) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{date / 10000},
                                          std::chrono::month{static_cast<unsigned>(date / 100 % 100)},
                                          std::chrono::day{static_cast<unsigned>(date % 100)}};
    // Rejects impossible days: 20240229 passes, 20230229 does not.
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

std::vector<DailyRecos> DailyFromTotals(const std::vector<vws::RecoRecord>& history) {
    std::vector<DailyRecos> out;
    const vws::RecoRecord* previous = nullptr;
    for (const vws::RecoRecord& r : history) {
        if (!DayNumber(r.date)) continue;
        if (previous != nullptr)
            out.push_back({r.date, std::max<int64_t>(0, int64_t{r.recoCount} - previous->recoCount)});
        // Moves on even after a drop, so growth is counted from the new, lower total: 100, 130,
        // 120, 150 give 30, 0, 30. Growth over a gap of several days falls entirely on the later
        // date.
        previous = &r;
    }
    return out;
}

std::vector<DailyRecos> WithinDays(const std::vector<DailyRecos>& daily, int32_t today, int days) {
    if (days <= 0) return daily;
    const std::optional<int64_t> end = DayNumber(today);
    if (!end) return daily;
    std::vector<DailyRecos> out;
    for (const DailyRecos& d : daily) {
        const std::optional<int64_t> day = DayNumber(d.date);
        // The period includes today: with 7 days and today as day 100, days 94 to 100 stay.
        if (day && *day > *end - days && *day <= *end) out.push_back(d);
    }
    return out;
}

std::string RecoChartSvg(const std::vector<DailyRecos>& daily) {
    std::vector<std::pair<int64_t, int64_t>> days;  // day number, recognitions
    for (const DailyRecos& d : daily)
        if (auto n = DayNumber(d.date)) days.emplace_back(*n, d.recos);
    // The span and the bar positions below take the first and last elements as the limits of the
    // period.
    std::sort(days.begin(), days.end());
    // Said in the page's own type rather than inside the drawing, which scales its text down with the
    // page width.
    if (days.empty())
        return "<p class=\"chart-empty\">Нет данных за выбранный период: нужно хотя бы два сохранения "
               "статистики в разные дни</p>";

    std::string svg = fmt::format(
        "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" role=\"img\" "
        "aria-label=\"Распознавания по дням\">",
        kWidth, kHeight);
    const int plotWidth = kWidth - kLeft - kRight;
    const int plotHeight = kHeight - kTop - kBottom;
    const int baseline = kTop + plotHeight;

    int64_t peak = 0;
    for (const auto& [day, recos] : days) peak = std::max(peak, recos);
    // At least 1 and never below the peak, so the bar heights neither divide by zero nor rise
    // above the plot.
    const int64_t top = NiceCeiling(peak);
    // Scale lines at quarters of the top value.
    for (int i = 0; i <= 4; ++i) {
        const double y = baseline - plotHeight * i / 4.0;
        const int64_t value = top * i / 4;
        svg += fmt::format("<line class=\"grid\" x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\"/>", kLeft, y,
                           kWidth - kRight, y);
        // Integer quarters repeat for small tops: a top of 2 gives 0, 0, 1, 1, 2, and only the
        // first of equal values gets a label.
        if (i == 0 || value != top * (i - 1) / 4)
            svg += fmt::format("<text class=\"axis\" x=\"{}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>",
                               kLeft - 8, y + 4, value);
    }

    const int64_t first = days.front().first;
    const int64_t span = days.back().first - first + 1;
    // Each calendar day gets a slot, also one without data, so gaps show as empty space. Ten days
    // give slots of 68.8 and bars of about 48; from 482 days on the bars stay 1 unit wide.
    const double slot = static_cast<double>(plotWidth) / static_cast<double>(span);
    const double barWidth = std::max(1.0, slot * 0.7);
    for (const auto& [day, recos] : days) {
        const double height = plotHeight * static_cast<double>(recos) / static_cast<double>(top);
        const double x = kLeft + (day - first) * slot + (slot - barWidth) / 2;
        svg += fmt::format(
            "<rect class=\"bar\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"><title>{}: "
            "{}</title></rect>",
            x, baseline - height, barWidth, std::max(height, 0.0), FullDate(FromDayNumber(day)), recos);
    }
    // Day labels: the first and the last day, and up to six between them.
    const int64_t labels = std::min<int64_t>(span, 8);
    for (int64_t i = 0; i < labels; ++i) {
        // Spreads the labels evenly, first and last day included: 30 days give offsets 0, 4, 8,
        // 12, 16, 20, 24, 29. A single label is handled apart, as labels - 1 would be a zero
        // divisor.
        const int64_t offset = labels == 1 ? 0 : i * (span - 1) / (labels - 1);
        const double x = kLeft + offset * slot + slot / 2;
        svg += fmt::format("<text class=\"axis\" x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{}</text>", x,
                           baseline + 18, DateLabel(FromDayNumber(first + offset)));
    }
    svg += "</svg>";
    return svg;
}

}  // namespace arcon::dashboard
