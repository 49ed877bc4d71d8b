#pragma once

#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::graphics {
class Sprite;
}

namespace arcon::ui {

// An image display: shows a sprite over its rectangle, tinted by a colour whose alpha is its opacity.
class Image : public engine::Component, public IPointerTarget {
public:
    std::shared_ptr<graphics::Sprite> sprite;
    engine::Color color = engine::Color::White();
    // Fit the sprite inside the rectangle keeping its width-to-height ratio.
    bool preserveAspect = false;
    // Whether the pointer hit test sees this display.
    bool raycastTarget = true;

    bool AcceptsPointer() const override { return raycastTarget; }
};

}  // namespace arcon::ui
