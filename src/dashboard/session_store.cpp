/*
 * Keeps sign-in state in memory: live sessions by id, and failed attempts by key. Expiry has no
 * background task; old entries are dropped when a later call meets them or needs room. The public
 * methods that touch a map take its mutex themselves, while Expired and Prune run under the
 * caller's lock and must not lock again. The throttle blocks nothing by itself: its user has to
 * ask Wait before an attempt and report the outcome afterwards.
 */
#include "dashboard/session_store.h"

#include <algorithm>

#include "platform/crypto/crypto.h"

namespace arcon::dashboard {

namespace {

// 32 random bytes as hexadecimal: not guessable, and safe in a cookie and a form field as it is.
std::string RandomToken() { return crypto::ToHex(crypto::RandomBytes(32)); }

}  // namespace

Session SessionStore::Create(std::string login) {
    const clock::TimePoint now = clock_.Now();
    Session s{RandomToken(), RandomToken(), std::move(login), now, now};
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& entry) { return Expired(entry.second, now); });
    // Evicts the session unseen for longest, not the one created first. Stopping below the limit
    // leaves room for the insertion; the emptiness check ends the loop when the limit is 0.
    while (sessions_.size() >= limits_.maxSessions && !sessions_.empty()) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastSeen < b.second.lastSeen;
        });
        sessions_.erase(oldest);
    }
    sessions_.emplace(s.id, s);
    return s;
}

std::optional<Session> SessionStore::Find(std::string_view id) {
    if (id.empty()) return std::nullopt;
    const clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(std::string(id));
    if (found == sessions_.end()) return std::nullopt;
    if (Expired(found->second, now)) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.lastSeen = now;
    // A copy, so the caller can read it after the lock is released.
    return found->second;
}

void SessionStore::Remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(std::string(id));
}

size_t SessionStore::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

bool SessionStore::CsrfMatches(const Session& session, std::string_view token) {
    // An empty session token matches nothing, not even an empty submitted one.
    return !session.csrf.empty() && crypto::ConstantTimeEqual(session.csrf, token);
}

bool SessionStore::Expired(const Session& s, clock::TimePoint now) const {
    // Find renews lastSeen but not created, so with the default limits even a constantly used
    // session ends after 12 hours.
    return now - s.lastSeen >= limits_.idle || now - s.created >= limits_.absolute;
}

std::optional<std::chrono::seconds> LoginThrottle::Wait(std::string_view key) const {
    const clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    auto found = entries_.find(std::string(key));
    if (found == entries_.end() || found->second.allowedAt <= now) return std::nullopt;
    // Rounded up, so that "wait 0 seconds" is never said.
    auto left = std::chrono::ceil<std::chrono::seconds>(found->second.allowedAt - now);
    return std::max(left, std::chrono::seconds(1));
}

void LoginThrottle::Failed(std::string_view key) {
    const clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    // Must come before the insertion below: pruning afterwards could erase the entry that e refers
    // to.
    if (entries_.size() >= limits_.maxKeys) Prune(now);
    Entry& e = entries_[std::string(key)];
    ++e.failures;
    const int over = e.failures - limits_.freeFailures;
    if (over <= 0) return;
    std::chrono::seconds wait = limits_.firstWait;
    // With the default limits the fourth failure waits 1 second, the fifth 2, the ninth 32; the
    // tenth reaches 64 and is cut to 60. Stopping at the ceiling also keeps the doubling from
    // overflowing.
    for (int i = 1; i < over && wait < limits_.maxWait; ++i) wait *= 2;
    e.allowedAt = now + std::min(wait, limits_.maxWait);
}

void LoginThrottle::Succeeded(std::string_view key) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::string(key));
}

void LoginThrottle::Prune(clock::TimePoint now) {
    // Forgetting a key drops its failure count as well.
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.allowedAt <= now; });
    // Still full: every key is waiting; forget the one that may try soonest.
    while (entries_.size() >= limits_.maxKeys && !entries_.empty()) {
        auto soonest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.allowedAt < b.second.allowedAt;
        });
        entries_.erase(soonest);
    }
}

}  // namespace arcon::dashboard
