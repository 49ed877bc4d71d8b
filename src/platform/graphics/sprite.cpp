/*
 * Creates sprites over a shared texture: Create checks the texture and the rectangle, while the
 * constructor checks neither and only replaces a scale that is not above zero with the default.
 */
#include "platform/graphics/sprite.h"

#include "platform/engine/debug_log.h"
#include "platform/graphics/texture.h"

namespace arcon::graphics {

Sprite::Sprite(std::shared_ptr<Texture> texture, engine::Rect rect, engine::Vector2 pivot,
               float pixelsPerUnit)
    : texture_(std::move(texture)),
      rect_(rect),
      pivot_(pivot),
      pixelsPerUnit_(pixelsPerUnit > 0 ? pixelsPerUnit : kDefaultPixelsPerUnit) {}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, engine::Rect rect,
                                       engine::Vector2 pivot, float pixelsPerUnit) {
    ARCON_FAIL_COND_V(texture == nullptr, nullptr, "Sprite::Create needs a texture");
    // The far edges may touch the texture's border: x 96 with width 32 fits a texture 128 wide. A
    // NaN fails its comparison and counts as outside.
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                        rect.x + rect.width <= static_cast<float>(texture->width()) &&
                        rect.y + rect.height <= static_cast<float>(texture->height());
    ARCON_FAIL_COND_V(!inside, nullptr, "Sprite rectangle outside its texture");
    return std::make_shared<Sprite>(std::move(texture), rect, pivot, pixelsPerUnit);
}

}  // namespace arcon::graphics
