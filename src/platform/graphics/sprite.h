#pragma once

#include <memory>
#include <string>

#include "platform/engine/math.h"

namespace arcon::graphics {

class Texture;

inline constexpr float kDefaultPixelsPerUnit = 100;

// A displayable picture cut from a texture: a rectangle of it in pixels (origin bottom-left), a pivot
// relative to that rectangle (0..1 on each axis), and how many pixels make one world unit.
class Sprite {
public:
    Sprite(std::shared_ptr<Texture> texture, engine::Rect rect, engine::Vector2 pivot,
           float pixelsPerUnit = kDefaultPixelsPerUnit);

    // None, with a log line, for no texture or a rectangle outside it.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, engine::Rect rect,
                                          engine::Vector2 pivot, float pixelsPerUnit = kDefaultPixelsPerUnit);

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    engine::Rect rect() const { return rect_; }
    engine::Vector2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::shared_ptr<Texture> texture_;
    engine::Rect rect_;
    engine::Vector2 pivot_;
    float pixelsPerUnit_;
    std::string name_;
};

}  // namespace arcon::graphics
