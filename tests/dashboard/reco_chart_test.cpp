/*
 * Checks the path from stored samples to the chart: running totals become daily growth, the days
 * are cut to a range, and what is left is drawn as SVG.
 */
#include "dashboard/reco_chart.h"

#include <gtest/gtest.h>

namespace arcon::dashboard {
namespace {

// The search resumes one character after each hit, so overlapping matches are counted too.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RecoChartTest, DailyCountsAreTheGrowthBetweenSamples) {
    // Totals 5, 9, 9, then 4 after the target was replaced; a broken date is skipped.
    const std::vector<vws::RecoRecord> history = {
        {20261228, 5}, {20261229, 9}, {20261299, 100}, {20261231, 9}, {20270101, 4}};
    // 9 - 5 gives 4 and 9 - 9 gives 0. The drop from 9 to 4 is reported as 0, not -5.
    EXPECT_EQ(DailyFromTotals(history),
              (std::vector<DailyRecos>{{20261229, 4}, {20261231, 0}, {20270101, 0}}));
    EXPECT_TRUE(DailyFromTotals({{20261228, 5}}).empty()) << "one sample has no growth yet";
}

TEST(RecoChartTest, RangeKeepsTheLastDaysUpToToday) {
    const std::vector<DailyRecos> daily = {{20261201, 1}, {20261225, 2}, {20261231, 3}, {20270101, 4}};
    struct Case {
        int days;
        size_t kept;
    };
    // Today is one of the days: 7 days up to 1 January begin on 26 December, so the 25th is left
    // out. 0 means no limit.
    for (const Case& c : {Case{1, 1}, Case{7, 2}, Case{31, 3}, Case{32, 4}, Case{0, 4}})
        EXPECT_EQ(WithinDays(daily, 20270101, c.days).size(), c.kept) << c.days << " days";
}

TEST(RecoChartTest, SvgHasABarPerSampledDayOnACalendarAxis) {
    const std::string svg = RecoChartSvg({{20261229, 4}, {20270102, 10}});
    EXPECT_TRUE(svg.starts_with("<svg"));
    EXPECT_EQ(Count(svg, "<rect class=\"bar\""), 2u);
    EXPECT_NE(svg.find("<title>29.12.2026: 4</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>02.01.2027: 10</title>"), std::string::npos);
    // Five calendar days across the new year, all labelled.
    EXPECT_NE(svg.find(">31.12<"), std::string::npos);
    EXPECT_NE(svg.find(">01.01<"), std::string::npos);
    EXPECT_NE(svg.find(">10</text>"), std::string::npos) << "the scale reaches the peak";
    EXPECT_NE(RecoChartSvg({}).find("Нет данных"), std::string::npos);
}

}  // namespace
}  // namespace arcon::dashboard
