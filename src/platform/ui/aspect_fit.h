#pragma once

#include "platform/engine/math.h"

namespace arcon::ui {

// The part of `box` that a picture of `content` size covers when it is fitted inside keeping its
// width-to-height ratio: the full extent along one side, the leftover space shared out by `pivot` along the
// other (a centred pivot centres the picture). The image display draws a preserved-aspect sprite here, and
// the construction area's target picture mapping is built on it, so the constructor and the viewer place
// content over the same pixels. An empty content or box gives the box unchanged.
engine::Rect FitKeepingAspect(engine::Vector2 content, engine::Rect box, engine::Vector2 pivot);

}  // namespace arcon::ui
