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

// The one look of the screens' controls: light faces with dark captions, and the accent for the control
// that does the screen's main work.
inline constexpr engine::Color kButtonFace{0.86f, 0.90f, 0.97f, 1};
inline constexpr engine::Color kButtonCaption{0.10f, 0.20f, 0.40f, 1};
inline constexpr engine::Color kPrimaryFace{0.16f, 0.47f, 0.96f, 1};
inline constexpr engine::Color kPrimaryCaption{1, 1, 1, 1};
inline constexpr float kButtonPadding = 8;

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
// Gives a button the accent look of the screen's main action.
void MakePrimary(ui::Button& button);
ui::Image* AddImage(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size);
ui::Slider* AddSlider(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, float minValue, float maxValue, float value);
// The pointer-event dispatcher, unless the scene has one.
void EnsureEventSystem(engine::Engine& engine);

}  // namespace arcon::layouts
