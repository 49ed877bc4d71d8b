#pragma once

#include <chrono>
#include <deque>
#include <mutex>

#include "local_services/service_clock.h"

namespace arcon::local_services {

// Allows at most `perSecond` events in any one-second window of the service clock; 0 allows all.
class RateLimiter {
public:
    explicit RateLimiter(int perSecond) : perSecond_(perSecond) {}

    // Counts the event and says whether it is within the limit.
    bool Allow(ServiceClock::TimePoint now);

private:
    int perSecond_;
    std::mutex mutex_;
    std::deque<ServiceClock::TimePoint> recent_;
};

}  // namespace arcon::local_services
