#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/ui/slider.h"

namespace arcon::editor {

// Sits on a slider and applies its value to the last selected element, as a uniform scale or as a
// rotation, whichever operation the slider's value-changed event is bound to. The slider is interactive
// exactly while a selected element exists.
class ChangeScale : public engine::Component {
public:
    // The slider on the same object, looked up when the component is created.
    engine::Handle<ui::Slider> slider;

    void ChangeScaleOnSlide();
    void ChangeRotation();

protected:
    void OnCreate() override;
    void Update() override;
};

}  // namespace arcon::editor
