/*
 * Converts between system clock times and the few text forms the services use, with UTC throughout
 * and no use of the locale or the C library's time zone. The formatters and MonthIndex split a
 * time through ToCivil; ParseHttpDate goes the other way, checking the fixed layout first and the
 * values after.
 */
#include "local_services/http_date.h"

#include <array>
#include <cstdio>

namespace arcon::local_services {

namespace {

// Indexed by weekday::c_encoding(), where Sunday is 0, so the order matters. The entries come from
// string literals and thus end in a null, which printing them with %s relies on.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
    std::chrono::year_month_day day;
    std::chrono::hh_mm_ss<std::chrono::seconds> time;
};

Civil ToCivil(SystemTime t) {
    // Rounds down rather than toward zero, so times before 1970 come out right: half a second
    // before the epoch becomes second -1, which is day -1 at 23:59:59.
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    auto days = std::chrono::floor<std::chrono::days>(secs);
    return {std::chrono::year_month_day(days), std::chrono::hh_mm_ss<std::chrono::seconds>(secs - days)};
}

// Does no bounds check: the caller makes sure that at + count lies within the text, as
// ParseHttpDate does with its length test. Signs and spaces are refused.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::string FormatHttpDate(SystemTime t) {
    Civil c = ToCivil(t);
    std::chrono::weekday wd{std::chrono::sys_days(c.day)};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()].data(),
                  static_cast<unsigned>(c.day.day()),
                  kMonths[static_cast<unsigned>(c.day.month()) - 1].data(), static_cast<int>(c.day.year()),
                  static_cast<int>(c.time.hours().count()), static_cast<int>(c.time.minutes().count()),
                  static_cast<int>(c.time.seconds().count()));
    return buf;
}

std::optional<SystemTime> ParseHttpDate(std::string_view text) {
    // "Tue, 10 Dec 2019 08:05:09 GMT" is 29 characters with separators at fixed places.
    if (text.size() != 29) return std::nullopt;
    if (text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    bool dayKnown = false;
    for (auto d : kDays) dayKnown = dayKnown || text.substr(0, 3) == d;
    if (!dayKnown) return std::nullopt;
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (text.substr(8, 3) == kMonths[i]) month = i + 1;
    auto day = Digits(text, 5, 2);
    auto year = Digits(text, 12, 4);
    auto hour = Digits(text, 17, 2);
    auto minute = Digits(text, 20, 2);
    auto second = Digits(text, 23, 2);
    if (month == 0 || !day || !year || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds and simply added below, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    // The clock counts nanoseconds in 64 bits: years outside 1678..2261 cannot be held.
    if (*year < 1678 || *year > 2261) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(month),
                                    std::chrono::day(static_cast<unsigned>(*day))};
    // Catches days the month does not have, such as 31 Apr, 29 Feb 2019 or day 00.
    if (!ymd.ok()) return std::nullopt;
    return SystemTime(std::chrono::sys_days(ymd)) + std::chrono::hours(*hour) +
           std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

std::string FormatIsoDay(SystemTime t) {
    Civil c = ToCivil(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(c.day.year()),
                  static_cast<unsigned>(c.day.month()), static_cast<unsigned>(c.day.day()));
    return buf;
}

std::string FormatIsoDateTime(SystemTime t) {
    Civil c = ToCivil(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(c.day.year()),
                  static_cast<unsigned>(c.day.month()), static_cast<unsigned>(c.day.day()),
                  static_cast<int>(c.time.hours().count()), static_cast<int>(c.time.minutes().count()),
                  static_cast<int>(c.time.seconds().count()));
    return buf;
}

int MonthIndex(SystemTime t) {
    Civil c = ToCivil(t);
    // December 2019 gives 2019 * 12 + 12 - 1 = 24239 and January 2020 gives 24240, so neighbouring
    // months differ by one across a year's end too.
    return static_cast<int>(c.day.year()) * 12 + static_cast<int>(static_cast<unsigned>(c.day.month())) - 1;
}

}  // namespace arcon::local_services
