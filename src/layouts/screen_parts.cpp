/*
 * Builds the common controls of the screens in code. Place creates the child object and sets its
 * size and offset; the Add functions put components on it and return the control, so a caller can
 * go on to override the defaults, as AddButton does with the label it gets from AddLabel.
 * EnsureEventSystem supplies the dispatcher for pointer events.
 */
#include "layouts/screen_parts.h"

#include <algorithm>
#include <utility>

#include "platform/engine/engine.h"
#include "platform/ui/event_system.h"

namespace arcon::layouts {

engine::SceneObject* Place(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                           engine::Vector2 size) {
    engine::SceneObject* o = parent.CreateChild(std::move(name));
    o->transform().sizeDelta = size;
    o->transform().anchoredPosition = offset;
    return o;
}

ui::Label* AddLabel(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size, std::string text) {
    auto* label = Place(parent, std::move(name), offset, size)->AddComponent<ui::Label>();
    label->text = std::move(text);
    // A starting size; callers that need another one set it on the returned label.
    label->fontSize = 32;
    return label;
}

ui::InputField* AddInput(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                         engine::Vector2 size, std::string placeholder) {
    engine::SceneObject* o = Place(parent, std::move(name), offset, size);
    o->AddComponent<ui::Image>();
    auto* input = o->AddComponent<ui::InputField>();
    input->placeholder = std::move(placeholder);
    return input;
}

ui::Button* AddButton(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, std::string caption) {
    engine::SceneObject* o = Place(parent, std::move(name), offset, size);
    o->AddComponent<ui::Image>()->color = kButtonFace;
    auto* button = o->AddComponent<ui::Button>();
    // The caption keeps a margin inside the face; the renderer fits it to one line.
    const engine::Vector2 inner{std::max(size.x - 2 * kButtonPadding, 1.0f), size.y};
    ui::Label* label = AddLabel(*o, "Caption", {0, 0}, inner, std::move(caption));
    label->alignment = ui::TextAlignment::MiddleCenter;
    label->color = kButtonCaption;
    // Replaces AddLabel's 32 with a size that follows the button's height: 40 gives 18, 72 gives
    // 33 and is held to 32, and 20 gives 9 and is raised to 10.
    label->fontSize = std::clamp(static_cast<int>(size.y * 0.46f), 10, 32);
    return button;
}

void MakePrimary(ui::Button& button) {
    // Overwrites the colours AddButton has set, so it belongs after it. A button lacking a face or
    // a caption keeps whatever it has, as both are looked up and may be null.
    if (auto* face = button.gameObject().GetComponent<ui::Image>()) face->color = kPrimaryFace;
    if (auto* caption = button.gameObject().GetComponentInChildren<ui::Label>()) {
        caption->color = kPrimaryCaption;
        caption->fontStyle = ui::FontStyle::Bold;
    }
}

ui::Image* AddImage(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size) {
    return Place(parent, std::move(name), offset, size)->AddComponent<ui::Image>();
}

ui::Slider* AddSlider(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, float minValue, float maxValue, float value) {
    engine::SceneObject* o = Place(parent, std::move(name), offset, size);
    // The hit area only: the track and the knob are the slider's own drawing, with no box around them.
    o->AddComponent<ui::Image>()->color = {1, 1, 1, 0};
    auto* slider = o->AddComponent<ui::Slider>();
    slider->minValue = minValue;
    slider->maxValue = maxValue;
    // Set without notifying, so that building a screen does not pass for a move by the user.
    slider->SetValueWithoutNotify(value);
    return slider;
}

void EnsureEventSystem(engine::Engine& engine) {
    // An existing dispatcher ends the call, so several screens can ask for one without adding a
    // second.
    if (ui::EventSystem::current() != nullptr) return;
    engine.CreateObject(ui::EventSystem::kObjectName)->AddComponent<ui::EventSystem>();
}

}  // namespace arcon::layouts
