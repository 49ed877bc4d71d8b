#pragma once

#include <chrono>
#include <memory>

#include "local_services/service_clock.h"
#include "platform/clock/clock.h"

namespace arcon::test_support {

// A clock for the local services and one for the code under test, both starting at the same whole second
// of the wall clock; the second stands in for the process clock while it lives. A fixture takes this as a
// base, so that the clocks are there before its members and outlive them.
class ServiceAndToolClocks {
protected:
    // Moves both clocks on.
    void Advance(std::chrono::milliseconds span) {
        serviceClock_->Advance(span);
        toolClock_.Advance(span);
    }

    const clock::TimePoint start_ =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    std::shared_ptr<local_services::ManualServiceClock> serviceClock_ =
        std::make_shared<local_services::ManualServiceClock>(start_);
    clock::FakeClock toolClock_{start_};
    clock::ScopedClock scopedClock_{toolClock_};
};

}  // namespace arcon::test_support
