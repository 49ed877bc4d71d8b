#include "vws/request_pacer.h"

namespace arcon::vws {

void RequestPacer::BeforeRequest(const Sleeper& sleep) {
    using std::chrono::milliseconds;
    clock::TimePoint now = clock::Clock::Current().Now();
    while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1)) recent_.pop_front();
    if (perSecond_ > 0 && static_cast<int>(recent_.size()) >= perSecond_) {
        auto wait = std::chrono::ceil<milliseconds>(recent_.front() + std::chrono::seconds(1) - now);
        if (wait > milliseconds(0)) sleep(wait);
        // The oldest request has left the window once the wait is over.
        recent_.pop_front();
        now = clock::Clock::Current().Now();
    }
    recent_.push_back(now);
}

}  // namespace arcon::vws
