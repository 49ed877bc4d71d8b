/*
 * Draws numbers from one process-wide Mersenne Twister behind a mutex, so threads can share it and
 * a fixed seed repeats the same sequence for the same calls.
 */
#include "platform/engine/random.h"

#include <mutex>
#include <random>

namespace arcon::engine {

namespace {
struct RandomState {
    std::mutex mutex;
    std::mt19937 generator{std::random_device{}()};
};
RandomState& State() {
    static RandomState state;
    return state;
}
}  // namespace

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // The standard distribution includes both ends, hence the minus one: Range(0, 3) yields 0, 1
    // or 2.
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(s.generator);
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive) return minInclusive;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return std::uniform_real_distribution<float>(minInclusive, maxInclusive)(s.generator);
}

void Random::Seed(uint32_t seed) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.generator.seed(seed);
}

}  // namespace arcon::engine
