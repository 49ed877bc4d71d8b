#include "layouts/screen_parts.h"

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
    o->AddComponent<ui::Image>();
    auto* button = o->AddComponent<ui::Button>();
    AddLabel(*o, "Caption", {0, 0}, size, std::move(caption));
    return button;
}

ui::Image* AddImage(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                    engine::Vector2 size) {
    return Place(parent, std::move(name), offset, size)->AddComponent<ui::Image>();
}

ui::Slider* AddSlider(engine::SceneObject& parent, std::string name, engine::Vector2 offset,
                      engine::Vector2 size, float minValue, float maxValue, float value) {
    engine::SceneObject* o = Place(parent, std::move(name), offset, size);
    o->AddComponent<ui::Image>();
    auto* slider = o->AddComponent<ui::Slider>();
    slider->minValue = minValue;
    slider->maxValue = maxValue;
    slider->SetValueWithoutNotify(value);
    return slider;
}

void EnsureEventSystem(engine::Engine& engine) {
    if (ui::EventSystem::current() != nullptr) return;
    engine.CreateObject(ui::EventSystem::kObjectName)->AddComponent<ui::EventSystem>();
}

}  // namespace arcon::layouts
