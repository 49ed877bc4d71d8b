#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// Quits the application when the back (Escape) key goes down.
class ExitApp : public engine::Component {
protected:
    void Update() override;
};

}  // namespace arcon::editor
