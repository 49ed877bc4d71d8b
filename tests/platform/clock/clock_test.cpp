/*
 * Checks date text, time zone conversion and the replaceable current clock. A ScopedClock makes a
 * given clock current until its scope ends, and free functions such as TodayNumber read the time
 * through it, so a test sets one moment and compares several results. The zone test also changes
 * TZ and the locale of the whole process and has to undo both.
 */
#include "platform/clock/clock.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace arcon::clock {
namespace {

TEST(Rfc1123, FormatsUtcWithEnglishNames) {
    // The 999 milliseconds of the last case are dropped, not rounded up to the next second.
    const std::pair<TimePoint, const char*> cases[] = {
        {FromUtc(2019, 12, 10, 8, 5, 9), "Tue, 10 Dec 2019 08:05:09 GMT"},
        {FromUtc(1970, 1, 1), "Thu, 01 Jan 1970 00:00:00 GMT"},
        {FromUtc(2024, 2, 29, 23, 59, 59), "Thu, 29 Feb 2024 23:59:59 GMT"},
        {FromUtc(2000, 7, 2, 12, 0, 0) + std::chrono::milliseconds(999), "Sun, 02 Jul 2000 12:00:00 GMT"},
    };
    for (auto [at, text] : cases) EXPECT_EQ(Rfc1123(at), text);
}

// Sets TZ for the scope.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        // old_ is empty when TZ was not set, in which case the variable is removed again.
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};

TEST(Rfc1123, IsUtcWhateverTheLocalZoneAndLocale) {
    ZoneGuard zone("VLA-10");  // ten hours east of UTC, no tzdata needed
    std::setlocale(LC_ALL, "C.UTF-8");
    FakeClock fixed(FromUtc(2019, 12, 10, 20, 5, 9));
    ScopedClock scoped(fixed);
    SystemClock system;
    EXPECT_EQ(system.UtcOffsetSeconds(fixed.Now()), 10 * 3600);
    EXPECT_EQ(Rfc1123Now(), "Tue, 10 Dec 2019 20:05:09 GMT");
    // The local date is already the next day there.
    EXPECT_EQ(DateNumber(ToLocal(fixed.Now(), system)), 20191211);
    EXPECT_EQ(DateNumber(ToUtc(fixed.Now())), 20191210);
    std::setlocale(LC_ALL, "C");
}

TEST(FakeClock, DrivesTodayAndLocalTime) {
    FakeClock fake(FromUtc(2021, 3, 31, 22, 30, 0), -5 * 3600);
    ScopedClock scoped(fake);
    EXPECT_EQ(TodayNumber(), 20210331);
    EXPECT_EQ(NowLocal(), (DateTime{2021, 3, 31, 17, 30, 0, 3}));
    // 22:30 UTC is 17:30 at five hours west, still 31 March; at two hours east it is 00:30 on 1
    // April, so the local date moves without the clock moving.
    fake.SetUtcOffset(2 * 3600);
    EXPECT_EQ(TodayNumber(), 20210401);
    fake.Advance(std::chrono::hours(2));
    EXPECT_EQ(NowUtc(), (DateTime{2021, 4, 1, 0, 30, 0, 4}));
    EXPECT_EQ(Rfc1123Now(), "Thu, 01 Apr 2021 00:30:00 GMT");
}

TEST(FakeClock, ScopeRestoresTheSystemClock) {
    {
        FakeClock fake;
        ScopedClock scoped(fake);
        EXPECT_EQ(&Clock::Current(), &fake);
    }
    auto now = Clock::Current().Now();
    EXPECT_GT(now, FromUtc(2020, 1, 1));
}

}  // namespace
}  // namespace arcon::clock
