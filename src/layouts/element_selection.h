#pragma once

#include <string>
#include <vector>

#include "editor/drag_handler.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/label.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/slider.h"

namespace arcon::layouts {

// Makes a press on an element select it for the sliders, as the start of a move drag does; an element in
// rotation mode keeps the selection where it is.
class SelectOnPress : public engine::Component, public ui::IPointerDownHandler {
public:
    void OnPointerDown(const ui::PointerEventData& eventData) override;
};

// One element as the selection shows it: the outline around it and the handles that only the selected
// element carries.
struct SelectableElement {
    engine::Handle<editor::DragHandler> drag;
    engine::Handle<engine::SceneObject> outline;
    std::vector<engine::Handle<engine::SceneObject>> handles;
};

// Shows which element the sliders act on, every frame: the selected element's outline and handles, none on
// the others; the slider captions with their values ("Масштаб 1,25×", "Поворот 45°"), and over the
// disabled sliders the hint that an element has to be chosen first. When the selection moves to another
// element, the sliders take that element's scale and rotation, so that the next change starts from what
// the element shows.
class SelectionView : public engine::Component {
public:
    static constexpr const char* kScaleCaption = "Масштаб";
    static constexpr const char* kRotationCaption = "Поворот";
    static constexpr const char* kHint = "Выберите элемент на холсте";
    // Thickness of the outline and side of its corner squares, in output pixels whatever the zoom.
    static constexpr float kOutlinePixels = 2;
    static constexpr float kCornerPixels = 9;

    std::vector<SelectableElement> elements;
    engine::Handle<ui::Slider> scaleSlider;
    engine::Handle<ui::Slider> rotationSlider;
    engine::Handle<ui::Label> scaleCaption;
    engine::Handle<ui::Label> rotationCaption;
    std::vector<engine::Handle<engine::SceneObject>> hints;

    // The caption texts for a slider's value.
    static std::string ScaleText(float value);
    static std::string RotationText(float degrees);

    void Refresh();

protected:
    void Update() override { Refresh(); }

private:
    engine::Handle<editor::DragHandler> shownHandle_;
};

// Keeps an editing part of an element (its rotation and delete handles, its link or text input, its
// current-element marker) at its own size however the element is scaled, so that a large element does not
// carry large handles nor a small one handles too small to hit. The part stays at the same distance from
// the point of the element's edge nearest to where it was put (a handle beside its corner, the input under
// the element), and inside `bounds` (the construction area), so that it can be pressed while part of the
// element is cut off.
class UnscaledPart : public engine::Component {
public:
    engine::Handle<engine::SceneObject> bounds;

    void Fit();

protected:
    void Update() override { Fit(); }

private:
    bool placeKnown_ = false;
    // The point of the element's rectangle the part hangs from, in the element's units, and the part's
    // offset from it in its own.
    engine::Vector2 pin_;
    engine::Vector2 offset_;
};

// Builds the outline of an element: four edges just outside its rectangle and a square on each corner,
// hidden until the element is selected.
engine::SceneObject* BuildOutline(engine::SceneObject& element);

}  // namespace arcon::layouts
