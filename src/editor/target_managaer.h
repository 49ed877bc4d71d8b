#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// A component the screen layouts place; it has no fields and no behaviour.
class TargetManagaer : public engine::Component {};

}  // namespace arcon::editor
