/*
 * Converts between the construction area and the pixels of the picture fitted into it.
 */
#include "layouts/construction_area.h"

#include "platform/ui/aspect_fit.h"

namespace arcon::layouts {

engine::Rect TargetPictureRect(engine::Vector2 pictureSize) {
    constexpr float kHalf = kConstructionAreaSide / 2;
    return ui::FitKeepingAspect(pictureSize, {-kHalf, -kHalf, kConstructionAreaSide, kConstructionAreaSide},
                                {0.5f, 0.5f});
}

engine::Vector2 AreaToTargetPicture(engine::Vector2 areaPoint, engine::Vector2 pictureSize) {
    const engine::Rect shown = TargetPictureRect(pictureSize);
    if (shown.width <= 0 || shown.height <= 0) return {0, 0};
    const float pixelsPerUnit = pictureSize.x / shown.width;
    // A 2000 by 1000 picture shows 1000 by 500, at 2 pixels per unit, so the centre {0, 0} gives
    // {1000, 500}.
    return {(areaPoint.x - shown.x) * pixelsPerUnit, (shown.y + shown.height - areaPoint.y) * pixelsPerUnit};
}

}  // namespace arcon::layouts
