#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local_services/service_clock.h"

namespace arcon::local_services {

// Slows password guessing: after `freeFailures` failed sign-ins for one login from one client address,
// each further attempt for that pair must wait a delay that doubles with every failure, up to a cap.
// Unknown logins are counted exactly like known ones, so the answers do not tell them apart.
class SignInThrottle {
public:
    struct Policy {
        int freeFailures = 4;
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{60'000};
    };

    SignInThrottle() = default;
    explicit SignInThrottle(Policy policy) : policy_(policy) {}

    // How long the pair must still wait before its next attempt is heard; none when it may try now.
    std::optional<std::chrono::milliseconds> Wait(std::string_view login, std::string_view address,
                                                  ServiceClock::TimePoint now);
    void Failed(std::string_view login, std::string_view address, ServiceClock::TimePoint now);
    void Succeeded(std::string_view login, std::string_view address);

private:
    struct Record {
        int failures = 0;
        ServiceClock::TimePoint allowedFrom;
    };
    static constexpr size_t kMaxRecords = 10'000;
    static std::string Key(std::string_view login, std::string_view address);

    Policy policy_;
    std::mutex mutex_;
    std::map<std::string, Record, std::less<>> records_;
};

}  // namespace arcon::local_services
