#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include "platform/clock/clock.h"

namespace arcon::vws {

// Waits a span of time; the tool waits through it on 429 answers and to keep within a request rate.
// Tests put one in that moves a fake clock instead.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Keeps a run of requests within a number per second of the current clock.
class RequestPacer {
public:
    explicit RequestPacer(int perSecond) : perSecond_(perSecond) {}
    // Waits, when needed, so that the request about to go out is within the rate.
    void BeforeRequest(const Sleeper& sleep);

private:
    int perSecond_;
    std::deque<clock::TimePoint> recent_;
};

}  // namespace arcon::vws
