#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"

namespace arcon::editor {

// Carries a reference to the element a rotation handle belongs to, for the screen layouts; it has no
// behaviour.
class StartRotation : public engine::Component {
public:
    engine::Handle<engine::SceneObject> content;
};

}  // namespace arcon::editor
