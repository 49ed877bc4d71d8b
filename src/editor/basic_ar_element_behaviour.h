#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// A marker component for the screen layouts; it has no fields and no behaviour.
class BasicARElementBehaviour : public engine::Component {};

}  // namespace arcon::editor
