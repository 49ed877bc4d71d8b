#pragma once

#include <string>

#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"

namespace arcon::layouts {

// Small builders shared by the screen layouts: an object anchored at its parent's centre, with its size
// and offset, and the usual controls on it.
engine::SceneObject* Place(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                           engine::Vector2 size);
ui::Label* AddLabel(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size, std::string text = {});
ui::InputField* AddInput(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                         engine::Vector2 size, std::string placeholder = {});
ui::Button* AddButton(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, std::string caption);
ui::Image* AddImage(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size);
ui::Slider* AddSlider(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, float minValue, float maxValue, float value);
// The pointer-event dispatcher, unless the scene has one.
void EnsureEventSystem(engine::Engine& engine);

}  // namespace arcon::layouts
