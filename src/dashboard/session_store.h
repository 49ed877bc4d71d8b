#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/clock/clock.h"

namespace arcon::dashboard {

// A signed-in administrator. The id travels in the session cookie; the CSRF token is put into every form
// of the pages and must come back with each change.
struct Session {
    std::string id;
    std::string csrf;
    std::string login;
    clock::TimePoint created;
    clock::TimePoint lastSeen;
};

// The sessions of the dashboard, in memory, with an idle and an absolute expiry on the given clock.
// Safe to use from the server's threads.
class SessionStore {
public:
    struct Limits {
        std::chrono::seconds idle{std::chrono::minutes(30)};
        std::chrono::seconds absolute{std::chrono::hours(12)};
        // The oldest session makes room for a new one beyond this.
        size_t maxSessions = 256;
    };

    explicit SessionStore(const clock::Clock& clock) : SessionStore(clock, Limits{}) {}
    SessionStore(const clock::Clock& clock, Limits limits) : clock_(clock), limits_(limits) {}

    // A new session with fresh random id and CSRF token.
    Session Create(std::string login);
    // The live session of the id, its idle time restarted; an expired one is removed and none.
    std::optional<Session> Find(std::string_view id);
    void Remove(std::string_view id);
    size_t size() const;

    // True when the token is the session's own; compared in constant time.
    static bool CsrfMatches(const Session& session, std::string_view token);

private:
    bool Expired(const Session& s, clock::TimePoint now) const;

    const clock::Clock& clock_;
    Limits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
};

// Slows down guessing: after a few failed sign-ins for one key (a login, a client address) each further
// attempt must wait, twice as long after every failure, up to a ceiling. A success clears the key.
class LoginThrottle {
public:
    struct Limits {
        int freeFailures = 3;
        std::chrono::seconds firstWait{1};
        std::chrono::seconds maxWait{60};
        // Keys remembered at most; the ones whose wait is over go first.
        size_t maxKeys = 10000;
    };

    explicit LoginThrottle(const clock::Clock& clock) : LoginThrottle(clock, Limits{}) {}
    LoginThrottle(const clock::Clock& clock, Limits limits) : clock_(clock), limits_(limits) {}

    // How long the key must still wait before its next attempt; none when it may try now.
    std::optional<std::chrono::seconds> Wait(std::string_view key) const;
    void Failed(std::string_view key);
    void Succeeded(std::string_view key);

private:
    struct Entry {
        int failures = 0;
        clock::TimePoint allowedAt;
    };
    void Prune(clock::TimePoint now);

    const clock::Clock& clock_;
    Limits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace arcon::dashboard
