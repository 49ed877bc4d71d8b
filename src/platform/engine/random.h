#pragma once

#include <cstdint>

namespace arcon::engine {

// Process-wide random numbers; seedable so that tests repeat.
class Random {
public:
    // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // A float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    static void Seed(uint32_t seed);
};

}  // namespace arcon::engine
