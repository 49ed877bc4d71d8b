#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"

namespace arcon::editor {

// Hides the content panels of the constructor screen at once.
class UiController : public engine::Component {
public:
    engine::Handle<engine::SceneObject> TargetImage;
    engine::Handle<engine::SceneObject> SingleImage;
    engine::Handle<engine::SceneObject> SlideShow;
    engine::Handle<engine::SceneObject> Video;
    engine::Handle<engine::SceneObject> Links;
    engine::Handle<engine::SceneObject> theathreLink;
    engine::Handle<engine::SceneObject> ticketLink;
    engine::Handle<engine::SceneObject> Text;
    engine::Handle<engine::SceneObject> sound;

    // Deactivates the nine objects in the order above, those already hidden included.
    void TurnEverythingOff();
    void LogIn();
};

}  // namespace arcon::editor
