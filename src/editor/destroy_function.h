#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// Deletes the screen object it sits on, with its children, at the end of the frame. Content packages
// are left alone: they are assembled later from the elements that remain.
class DestroyFunction : public engine::Component {
public:
    void DestroyObject();
};

}  // namespace arcon::editor
