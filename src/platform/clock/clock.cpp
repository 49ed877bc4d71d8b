/*
 * Supplies the current time through a replaceable clock and turns moments into calendar fields,
 * date text and date numbers. ToUtc() does the breakdown for both zones: local time is the moment
 * shifted by the clock's offset and then read as UTC. The current clock is an atomic pointer that
 * does not own its target.
 */
#include "platform/clock/clock.h"

#include <atomic>
#include <ctime>

namespace arcon::clock {

namespace {

const SystemClock kSystemClock;
std::atomic<const Clock*> current{&kSystemClock};

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Two(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

const Clock& Clock::Current() { return *current.load(); }

const Clock* Clock::SetCurrent(const Clock* clock) {
    // Null stands for the system clock in both directions, so the returned value can be handed
    // straight back to SetCurrent(), as ScopedClock does.
    const Clock* previous = current.exchange(clock ? clock : &kSystemClock);
    return previous == &kSystemClock ? nullptr : previous;
}

long SystemClock::UtcOffsetSeconds(TimePoint at) const {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

DateTime ToUtc(TimePoint at) {
    using namespace std::chrono;
    // floor rounds down for moments before 1970 too: one millisecond before the epoch gives
    // 23:59:59 on 31 December 1969, and the time of day stays non-negative.
    auto secs = floor<seconds>(at);
    auto days = floor<std::chrono::days>(secs);
    year_month_day ymd(days);
    hh_mm_ss hms(secs - days);
    DateTime d;
    d.year = static_cast<int>(ymd.year());
    d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    d.hour = static_cast<int>(hms.hours().count());
    d.minute = static_cast<int>(hms.minutes().count());
    d.second = static_cast<int>(hms.seconds().count());
    d.weekday = static_cast<int>(weekday(days).c_encoding());
    return d;
}

DateTime ToLocal(TimePoint at, const Clock& clock) {
    // With an offset of 3600, 23:30 UTC becomes 00:30 of the next day, and the weekday moves
    // along.
    return ToUtc(at + std::chrono::seconds(clock.UtcOffsetSeconds(at)));
}

DateTime NowUtc() { return ToUtc(Clock::Current().Now()); }
DateTime NowLocal() {
    // One reference serves both calls, so the time and the offset come from the same clock.
    const Clock& c = Clock::Current();
    return ToLocal(c.Now(), c);
}

TimePoint FromUtc(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    sys_days days = std::chrono::year(year) / month / day;
    // The time of day is added as durations, so larger values carry over: hour 24 is midnight of
    // the next day.
    return days + hours(hour) + minutes(minute) + seconds(second);
}

std::string Rfc1123(TimePoint at) {
    DateTime d = ToUtc(at);
    std::string out;
    // 29 is the length of the text with a four-digit year.
    out.reserve(29);
    out.append(kDays[d.weekday]).append(", ");
    Two(out, d.day);
    out.push_back(' ');
    out.append(kMonths[d.month - 1]).push_back(' ');
    out.append(std::to_string(d.year)).push_back(' ');
    Two(out, d.hour);
    out.push_back(':');
    Two(out, d.minute);
    out.push_back(':');
    Two(out, d.second);
    out.append(" GMT");
    return out;
}

std::string Rfc1123Now() { return Rfc1123(Clock::Current().Now()); }

int DateNumber(const DateTime& date) { return date.year * 10000 + date.month * 100 + date.day; }
int TodayNumber() { return DateNumber(NowLocal()); }

}  // namespace arcon::clock
