/*
 * Counts failed sign-ins per pair of login and address and sets the time from which the next
 * attempt is allowed. Callers ask Wait before checking a password and then report the outcome:
 * Failed extends the record, Succeeded deletes it, so counting starts again from zero.
 */
#include "local_services/sign_in_throttle.h"

#include <algorithm>

namespace arcon::local_services {

std::string SignInThrottle::Key(std::string_view login, std::string_view address) {
    std::string key(address);
    key += '\n';
    key += login;
    return key;
}

std::optional<std::chrono::milliseconds> SignInThrottle::Wait(std::string_view login,
                                                              std::string_view address,
                                                              ServiceClock::TimePoint now) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(Key(login, address));
    if (it == records_.end() || now >= it->second.allowedFrom) return std::nullopt;
    // Rounded up, so that a remaining 0.4 ms is reported as 1 ms and not as no wait.
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.allowedFrom - now);
}

void SignInThrottle::Failed(std::string_view login, std::string_view address, ServiceClock::TimePoint now) {
    std::lock_guard lock(mutex_);
    std::string key = Key(login, address);
    auto it = records_.find(key);
    if (it == records_.end()) {
        if (records_.size() >= kMaxRecords) {
            // Pairs whose wait is over go first; with none, the one allowed soonest.
            std::erase_if(records_, [&](const auto& r) { return r.second.allowedFrom <= now; });
            if (records_.size() >= kMaxRecords)
                records_.erase(
                    std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
                        return a.second.allowedFrom < b.second.allowedFrom;
                    }));
        }
        it = records_.emplace(std::move(key), Record{}).first;
    }
    Record& r = it->second;
    ++r.failures;
    if (r.failures <= policy_.freeFailures) return;
    // With the default policy the 5th failure gives 0 doublings and 1 s, the 6th 2 s, and the 11th
    // 64 s, cut to 60 s. The limit of 30 keeps the shift in range however many failures follow.
    const int doublings = std::min(r.failures - policy_.freeFailures - 1, 30);
    auto delay = policy_.firstDelay * (int64_t{1} << doublings);
    r.allowedFrom = now + std::min(delay, policy_.maxDelay);
}

void SignInThrottle::Succeeded(std::string_view login, std::string_view address) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(Key(login, address)); it != records_.end()) records_.erase(it);
}

}  // namespace arcon::local_services
