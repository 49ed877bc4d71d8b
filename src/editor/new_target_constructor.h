#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/ui/image.h"

namespace arcon::editor {

// Lets the user pick a new target picture from the gallery into the main target image.
class NewTargetConstructor : public engine::Component {
public:
    engine::Handle<ui::Image> mainTarget;

    // Opens the gallery through the process-wide picture manager; the picture shows once it is picked.
    void GetNewTargetImageSprite();
};

}  // namespace arcon::editor
