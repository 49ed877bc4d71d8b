#pragma once

#include "layouts/constructor_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "publish/publish_settings.h"

namespace arcon::app {

// Keeps a screen laid out for a reference size fitted into its parent's rectangle: the whole screen shows,
// scaled uniformly, centred.
class FitToParent : public engine::Component {
public:
    engine::Vector2 reference{1080, 1920};
    void Fit();

protected:
    void Update() override { Fit(); }
};

// The first-generation constructor screen as the studio shows it: fitted into the window, with a palette
// row of one button per element kind (named "Palette" + the kind's file name, "Palettevk" ...) that places
// the element.
layouts::ConstructorScreen BuildStudioScreen(engine::SceneObject& canvas,
                                             const publish::PublishSettings& settings);

// A parent for a screen laid out for 1080 x 1920: fitted into the canvas, over a light backdrop.
engine::SceneObject& FittedScreenParent(engine::SceneObject& canvas);

}  // namespace arcon::app
