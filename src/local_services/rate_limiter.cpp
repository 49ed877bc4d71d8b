/*
 * Keeps the times of each key's accepted events and lets a new one pass while fewer than the limit
 * are younger than a second, all under one mutex so that two threads cannot both take the last
 * slot.
 */
#include "local_services/rate_limiter.h"

namespace arcon::local_services {

namespace {

// Times are appended in call order, so the front is the earliest recorded; one exactly a second
// old no longer counts.
void DropOld(std::deque<ServiceClock::TimePoint>& events, ServiceClock::TimePoint now) {
    while (!events.empty() && now - events.front() >= std::chrono::seconds(1)) events.pop_front();
}

}  // namespace

bool RateLimiter::Allow(std::string_view key, ServiceClock::TimePoint now) {
    if (perSecond_ <= 0) return true;
    std::lock_guard lock(mutex_);
    auto it = recent_.find(key);
    if (it == recent_.end()) {
        if (recent_.size() >= kMaxKeys) {
            for (auto i = recent_.begin(); i != recent_.end();) {
                DropOld(i->second, now);
                i = i->second.empty() ? recent_.erase(i) : std::next(i);
            }
            // Every key busy within the last second: the new key waits its turn like a busy one.
            if (recent_.size() >= kMaxKeys) return false;
        }
        it = recent_.emplace(std::string(key), std::deque<ServiceClock::TimePoint>()).first;
    }
    DropOld(it->second, now);
    // A refused event is not recorded, so retrying does not lengthen the wait.
    if (static_cast<int>(it->second.size()) >= perSecond_) return false;
    it->second.push_back(now);
    return true;
}

}  // namespace arcon::local_services
