#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "local_services/service_clock.h"

namespace arcon::local_services {

// Allows at most `perSecond` events per key in any one-second window of the service clock; 0 allows
// all. Each key (an access key, a client address) has a budget of its own, so one client's traffic
// never uses up another's.
class RateLimiter {
public:
    explicit RateLimiter(int perSecond) : perSecond_(perSecond) {}

    // Counts the event for the key and says whether it is within the limit.
    bool Allow(std::string_view key, ServiceClock::TimePoint now);

private:
    // Keys are forgotten once their window is empty; past this many, the emptiest are dropped first.
    static constexpr size_t kMaxKeys = 4096;

    int perSecond_;
    std::mutex mutex_;
    std::map<std::string, std::deque<ServiceClock::TimePoint>, std::less<>> recent_;
};

}  // namespace arcon::local_services
