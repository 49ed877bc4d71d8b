#pragma once

#include "platform/engine/math.h"

namespace arcon::layouts {

// The construction area: a square of this side in screen pixels. Element positions are anchored positions
// inside it, measured from its centre with y up.
inline constexpr float kConstructionAreaSide = 1000;
// An element's box at scale 1, centred on its position.
inline constexpr engine::Vector2 kElementSize{120, 120};
// The video-file element's box at scale 1: a 4:3 screen.
inline constexpr engine::Vector2 kVideoElementSize{160, 120};
inline constexpr const char* kVideoCaption = "▶ Видео";
// Captions and texts keep a margin inside the element's box. A caption's font is sized for one line of
// kBadgeFit, between these sizes; an element's text is fitted into kTextSize.
inline constexpr engine::Vector2 kBadgeFit{108, 104};
inline constexpr int kLargestBadgeSize = 34;
inline constexpr int kSmallestBadgeSize = 12;
inline constexpr engine::Vector2 kTextSize{108, 108};
inline constexpr engine::Color kTextColor{0.16f, 0.16f, 0.18f, 1};

// Where the target picture of `pictureSize` pixels shows inside the construction area, in area
// coordinates (centre origin, y up): fitted keeping its aspect and centred, as the area's image display
// draws it.
engine::Rect TargetPictureRect(engine::Vector2 pictureSize);

// The target picture pixel (origin top-left, y down) under a construction area point. Points outside the
// fitted picture map outside the picture, on the same scale.
engine::Vector2 AreaToTargetPicture(engine::Vector2 areaPoint, engine::Vector2 pictureSize);

}  // namespace arcon::layouts
