#pragma once

#include <optional>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace arcon::input {

// Gives its object a hit area for ray tests: the object's rectangle on screen, or an explicit rectangle in
// screen pixels.
class Collider : public engine::Component {
public:
    // In screen pixels; none: the object's rectangle as it lies on screen.
    std::optional<engine::Rect> screenRect;

    bool ContainsScreenPoint(engine::Vector2 screenPoint) const;
};

}  // namespace arcon::input
