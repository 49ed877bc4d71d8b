/*
 * Shrinks one side of the box until its ratio matches the content's, then moves the result by the
 * pivot's share of the space left over.
 */
#include "platform/ui/aspect_fit.h"

namespace arcon::ui {

engine::Rect FitKeepingAspect(engine::Vector2 content, engine::Rect box, engine::Vector2 pivot) {
    if (content.x <= 0 || content.y <= 0 || box.width <= 0 || box.height <= 0) return box;
    const float contentRatio = content.x / content.y;
    const float boxRatio = box.width / box.height;
    engine::Rect r = box;
    // Content 200 by 100 in a 100 by 100 box: 2 > 1, so the height becomes 50 and a pivot.y of 0.5
    // adds 25 to y.
    if (contentRatio > boxRatio) {
        r.height = box.width / contentRatio;
        r.y += (box.height - r.height) * pivot.y;
    } else {
        r.width = box.height * contentRatio;
        r.x += (box.width - r.width) * pivot.x;
    }
    return r;
}

}  // namespace arcon::ui
