#pragma once

#include <functional>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::layouts {

// Shows an image display that has no picture yet as a place to fill: a dimmed face inside a thin frame
// with a "+" in its middle. Once the display shows a picture, the picture alone shows, at full colour.
// The slot only follows what the display holds; whoever fills it sets the display's sprite as before. A tap
// on the slot while it is empty calls `fill` (a pick that fills it); a filled slot ignores taps, so that
// tapping a thumbnail never adds a picture by surprise.
class EmptySlot : public engine::Component, public ui::IPointerClickHandler {
public:
    // What a filled slot shows: its picture alone, or the picture inside the slot's frame (for a slot whose
    // whole extent matters though the picture may not fill it, as the construction area's).
    enum class FilledLook { PictureOnly, PictureInFrame };
    static constexpr const char* kHintName = "EmptySlot";
    static constexpr engine::Color kEmptyFace{0.90f, 0.92f, 0.96f, 0.55f};
    static constexpr engine::Color kMarkColor{0.56f, 0.61f, 0.71f, 1};

    engine::Handle<ui::Image> image;
    // The frame and the "+", children of the display, hidden while it shows a picture.
    engine::Handle<engine::SceneObject> hint;
    // The "+" of the hint.
    engine::Handle<engine::SceneObject> plus;
    FilledLook filledLook = FilledLook::PictureOnly;
    std::function<void()> fill;

    // Whether the display shows a picture.
    bool filled() const;
    // Brings the face and the hint in line with the display; called every frame.
    void Refresh();
    void OnPointerClick(const ui::PointerEventData& eventData) override;

protected:
    void Update() override { Refresh(); }

private:
    enum class Look { Unknown, Empty, Filled };
    Look shown_ = Look::Unknown;
};

// Gives an image display the empty-slot look: a frame `frame` units thick along its edges and a "+" of
// `plus` units a side in its middle, both under whatever the display's other children draw.
EmptySlot* MakeEmptySlot(ui::Image& image, float frame, float plus,
                         EmptySlot::FilledLook filledLook = EmptySlot::FilledLook::PictureOnly);

}  // namespace arcon::layouts
