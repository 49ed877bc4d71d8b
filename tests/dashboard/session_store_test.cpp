/*
 * Checks how sessions are issued, found, aged and evicted, and how failed logins lead to growing
 * waits. Both the store and the throttle read time from a fake clock, so hours pass without real
 * waiting and a limit can be approached to the millisecond. Find is part of the sequence under
 * test as well as a check, because a lookup counts as a use and moves the idle limit and the
 * eviction order.
 */
#include "dashboard/session_store.h"

#include <set>

#include <gtest/gtest.h>

namespace arcon::dashboard {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

class SessionStoreTest : public ::testing::Test {
protected:
    // Members are built in declaration order and the store is built from the clock, so the clock
    // has to come first.
    clock::FakeClock clock_{clock::TimePoint{} + hours(24 * 365 * 50)};
    SessionStore store_{clock_};
};

TEST_F(SessionStoreTest, SessionsHaveDistinctUnguessableIdsAndTokens) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        Session s = store_.Create("admin");
        EXPECT_EQ(s.id.size(), 64u);
        EXPECT_EQ(s.csrf.size(), 64u);
        EXPECT_NE(s.id, s.csrf);
        // Ids and tokens share one set, so 20 rounds must give 40 different strings, and an id may
        // not repeat an earlier token either.
        EXPECT_TRUE(seen.insert(s.id).second);
        EXPECT_TRUE(seen.insert(s.csrf).second);
    }
    EXPECT_FALSE(store_.Find(""));
    EXPECT_FALSE(store_.Find("0000"));
}

TEST_F(SessionStoreTest, IdleExpiryRestartsWithEachUse) {
    Session s = store_.Create("admin");
    clock_.Advance(minutes(29));
    ASSERT_TRUE(store_.Find(s.id));
    clock_.Advance(minutes(29));
    ASSERT_TRUE(store_.Find(s.id)) << "the use at 29 minutes restarted the idle time";
    // The last use was at minute 58, so this reaches minute 88: exactly 30 idle minutes already
    // count as expired.
    clock_.Advance(minutes(30));
    EXPECT_FALSE(store_.Find(s.id));
    EXPECT_EQ(store_.size(), 0u) << "an expired session is dropped, not kept";
}

// 35 uses 20 minutes apart reach minute 700 and one more step makes 720. That last gap is under
// the 30 idle minutes, so it is the session's total age that ends it.
TEST_F(SessionStoreTest, AbsoluteExpiryEndsEvenABusySession) {
    Session s = store_.Create("admin");
    for (int i = 0; i < 35; ++i) {
        clock_.Advance(minutes(20));
        ASSERT_TRUE(store_.Find(s.id)) << "at " << (i + 1) * 20 << " minutes";
    }
    clock_.Advance(minutes(20));  // 12 hours
    EXPECT_FALSE(store_.Find(s.id));
}

TEST_F(SessionStoreTest, RemoveSignsOutOneSessionOnly) {
    Session a = store_.Create("admin");
    Session b = store_.Create("second");
    store_.Remove(a.id);
    EXPECT_FALSE(store_.Find(a.id));
    ASSERT_TRUE(store_.Find(b.id));
    EXPECT_EQ(store_.Find(b.id)->login, "second");
}

TEST(SessionStoreLimitTest, TheLeastRecentlyUsedSessionMakesRoom) {
    clock::FakeClock clock;
    SessionStore store(clock, {.maxSessions = 2});
    Session a = store.Create("a");
    clock.Advance(seconds(1));
    Session b = store.Create("b");
    clock.Advance(seconds(1));
    ASSERT_TRUE(store.Find(a.id));  // b is now the least recently used
    // The last uses are at 2 s for a and 1 s for b, so with room for two it is b that goes,
    // although a is the older session.
    Session c = store.Create("c");
    EXPECT_TRUE(store.Find(a.id));
    EXPECT_FALSE(store.Find(b.id));
    EXPECT_TRUE(store.Find(c.id));
}

TEST_F(SessionStoreTest, CsrfTokenMustBeTheSessionsOwn) {
    Session a = store_.Create("admin");
    Session b = store_.Create("admin");
    EXPECT_TRUE(SessionStore::CsrfMatches(a, a.csrf));
    EXPECT_FALSE(SessionStore::CsrfMatches(a, b.csrf));
    EXPECT_FALSE(SessionStore::CsrfMatches(a, ""));
    // A correct prefix one character short must fail too, so the length counts in the comparison.
    EXPECT_FALSE(SessionStore::CsrfMatches(a, a.csrf.substr(0, 63)));
    EXPECT_FALSE(SessionStore::CsrfMatches(a, a.id));
    Session empty;
    EXPECT_FALSE(SessionStore::CsrfMatches(empty, "")) << "a session without a token accepts none";
}

TEST(LoginThrottleTest, WaitsDoubleAfterTheFreeFailuresUpToTheCeiling) {
    clock::FakeClock clock;
    LoginThrottle throttle(clock, {.freeFailures = 3, .firstWait = seconds(1), .maxWait = seconds(8)});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(throttle.Wait("k")) << "failure " << i;
        throttle.Failed("k");
    }
    // The fourth failure and on: 1, 2, 4, 8, 8 seconds.
    for (int expected : {1, 2, 4, 8, 8}) {
        // The previous round let its wait run out, yet this failure still doubles it: the count of
        // failures outlives the wait.
        throttle.Failed("k");
        ASSERT_TRUE(throttle.Wait("k"));
        EXPECT_EQ(throttle.Wait("k")->count(), expected);
        EXPECT_FALSE(throttle.Wait("other")) << "keys are apart";
        clock.Advance(seconds(expected) - std::chrono::milliseconds(1));
        EXPECT_EQ(throttle.Wait("k"), seconds(1)) << "a part of a second left still reads 1 s";
        clock.Advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(throttle.Wait("k"));
    }
    throttle.Succeeded("k");
    for (int i = 0; i < 3; ++i) throttle.Failed("k");
    EXPECT_FALSE(throttle.Wait("k")) << "a success starts the count again";
}

TEST(LoginThrottleTest, KeysStayBounded) {
    clock::FakeClock clock;
    LoginThrottle throttle(clock, {.freeFailures = 0, .firstWait = seconds(10), .maxKeys = 3});
    throttle.Failed("a");
    clock.Advance(seconds(1));
    throttle.Failed("b");
    throttle.Failed("c");
    // The wait of "a" ends at 10 s, those of "b" and "c" at 11 s.
    throttle.Failed("d");  // full: "a", whose wait ends first, goes
    EXPECT_FALSE(throttle.Wait("a"));
    EXPECT_TRUE(throttle.Wait("b"));
    EXPECT_TRUE(throttle.Wait("d"));
}

}  // namespace
}  // namespace arcon::dashboard
