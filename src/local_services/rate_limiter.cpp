#include "local_services/rate_limiter.h"

namespace arcon::local_services {

bool RateLimiter::Allow(ServiceClock::TimePoint now) {
    if (perSecond_ <= 0) return true;
    std::lock_guard lock(mutex_);
    while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1)) recent_.pop_front();
    if (static_cast<int>(recent_.size()) >= perSecond_) return false;
    recent_.push_back(now);
    return true;
}

}  // namespace arcon::local_services
