#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vws/vws_records.h"

namespace arcon::dashboard {

// One bar of the chart: the recognitions counted on a day since the sample before it.
struct DailyRecos {
    int32_t date = 0;  // yyyymmdd
    int64_t recos = 0;
    bool operator==(const DailyRecos&) const = default;
};

// The recognitions per day from a history of total counts (oldest first): each sample after the first
// gives the growth since the one before. A total that went down (a target replaced) counts as 0, and a
// sample with an unreadable date is skipped.
std::vector<DailyRecos> DailyFromTotals(const std::vector<vws::RecoRecord>& history);

// The days of `daily` within the last `days` days up to `today` (both yyyymmdd); 0 days keeps all.
std::vector<DailyRecos> WithinDays(const std::vector<DailyRecos>& daily, int32_t today, int days);

// The day number (days since 1970-01-01) of a yyyymmdd date; none when it is no calendar date.
std::optional<int64_t> DayNumber(int32_t date);

// A bar chart of the days as an SVG element, drawn on the server: one bar per calendar day from the
// first to the last day given, with a value scale and day labels. Every text is escaped. Without days,
// a paragraph that says why there is nothing to draw.
std::string RecoChartSvg(const std::vector<DailyRecos>& daily);

}  // namespace arcon::dashboard
