#pragma once

#include <chrono>
#include <string>

namespace arcon::clock {

using TimePoint = std::chrono::system_clock::time_point;

// A calendar date and time of day.
struct DateTime {
    int year = 1970;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..59
    int weekday = 4;  // 0 = Sunday
    bool operator==(const DateTime&) const = default;
};

// The source of the current time and of the local zone. One clock is current for the process; tests put
// a FakeClock in its place.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    // The local zone's offset from UTC at the given moment, in seconds (east positive).
    virtual long UtcOffsetSeconds(TimePoint at) const = 0;

    static const Clock& Current();
    // Replaces the current clock (nullptr restores the system clock); returns the previous one. The
    // clock must outlive its use.
    static const Clock* SetCurrent(const Clock* clock);
};

// The operating system's clock and local zone (TZ).
class SystemClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
    long UtcOffsetSeconds(TimePoint at) const override;
};

// A clock that stands still until moved, with a fixed local offset.
class FakeClock final : public Clock {
public:
    explicit FakeClock(TimePoint now = {}, long utcOffsetSeconds = 0)
        : now_(now), offset_(utcOffsetSeconds) {}
    TimePoint Now() const override { return now_; }
    long UtcOffsetSeconds(TimePoint) const override { return offset_; }
    void Set(TimePoint now) { now_ = now; }
    void Advance(std::chrono::system_clock::duration d) { now_ += d; }
    void SetUtcOffset(long seconds) { offset_ = seconds; }

private:
    TimePoint now_;
    long offset_;
};

// Makes `clock` current for the scope.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock) : previous_(Clock::SetCurrent(&clock)) {}
    ~ScopedClock() { Clock::SetCurrent(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// Calendar breakdowns of a moment.
DateTime ToUtc(TimePoint at);
DateTime ToLocal(TimePoint at, const Clock& clock = Clock::Current());
DateTime NowUtc();
DateTime NowLocal();

// A moment from a UTC calendar date and time.
TimePoint FromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// RFC 1123 date text in UTC, "Tue, 10 Dec 2019 08:05:09 GMT": English names, whatever the local zone
// and locale.
std::string Rfc1123(TimePoint at);
std::string Rfc1123Now();

// The local date as the number yyyymmdd (20191210).
int DateNumber(const DateTime& date);
int TodayNumber();

}  // namespace arcon::clock
