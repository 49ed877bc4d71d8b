#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/ui/toggle.h"

namespace arcon::editor {

// Which content panel a toggle opens.
enum class TogglePurpose { SingleImage = 0, Slideshow = 1, Video = 2, Links = 3 };

// Where a toggle sits relative to its panel.
enum class Position { up = 0, right = 1, down = 2, left = 3, ontop = 4 };

// Settings of a panel toggle that the screen layout fills; nothing reads them yet.
class TogglePositionChanger : public engine::Component {
public:
    engine::Handle<ui::Toggle> toggle;
    TogglePurpose purpose = TogglePurpose::SingleImage;
    Position position = Position::up;
};

}  // namespace arcon::editor
