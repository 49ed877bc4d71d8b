#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace arcon::local_services {

// The time the services go by: processing time, date skew, token expiry and month counts all read it,
// so tests move it forward instead of waiting.
class ServiceClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~ServiceClock() = default;
    virtual TimePoint Now() const = 0;
};

class SystemServiceClock final : public ServiceClock {
public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until it is set or advanced; safe to move from a test thread while request
// threads read it.
class ManualServiceClock final : public ServiceClock {
public:
    explicit ManualServiceClock(TimePoint start) : ms_(ToMs(start)) {}
    TimePoint Now() const override { return TimePoint(std::chrono::milliseconds(ms_.load())); }
    void Set(TimePoint t) { ms_.store(ToMs(t)); }
    void Advance(std::chrono::milliseconds d) { ms_.fetch_add(d.count()); }

private:
    static int64_t ToMs(TimePoint t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    std::atomic<int64_t> ms_;
};

// Milliseconds since the Unix epoch, the form in which the databases keep times.
inline int64_t UnixMs(ServiceClock::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace arcon::local_services
