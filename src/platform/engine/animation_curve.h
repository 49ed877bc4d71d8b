#pragma once

#include <vector>

namespace arcon::engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

// A curve through keys with tangents, evaluated as cubic Hermite segments; outside the keys it holds the
// value of the nearest one.
class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // The ease-in-out curve from (timeStart, valueStart) to (timeEnd, valueEnd): flat tangents at both ends.
    static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);

    float Evaluate(float time) const;
    const std::vector<Keyframe>& keys() const { return keys_; }

private:
    std::vector<Keyframe> keys_;
};

}  // namespace arcon::engine
