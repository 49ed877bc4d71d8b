#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"

namespace arcon::publish {

// Switches two panels with one control: each call flips whether `history` is shown and, on its own,
// whether `panel` is shown.
class DeceptionHistory : public engine::Component {
public:
    engine::Handle<engine::SceneObject> history;
    engine::Handle<engine::SceneObject> panel;

    void Deception();
};

}  // namespace arcon::publish
