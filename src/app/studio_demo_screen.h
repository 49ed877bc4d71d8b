#pragma once

#include "platform/engine/scene_object.h"

namespace arcon::app {

// A small screen of the stock controls (Cyrillic labels, a button, a slider, a toggle, an input field, a
// picture, a scroll list and a gallery pick) for trying the desktop window on its own.
void BuildStudioDemoScreen(engine::SceneObject& canvas);

}  // namespace arcon::app
