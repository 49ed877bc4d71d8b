#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// Sets the distance a pointer must travel before the screen treats it as a drag, as a share of the screen
// width, so that it feels the same on every phone.
class DragSensitivity : public engine::Component {
public:
    // Percent of the screen width.
    float screenPercent = 1.5f;

protected:
    void Setup() override;
};

}  // namespace arcon::editor
