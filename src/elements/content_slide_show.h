#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elements/placed_element.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/task.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::graphics {
class Sprite;
}

namespace arcon::elements {

// The slideshow element. From its set-up on, the image display on its own object fades out, switches to
// the next picture of spriteList, fades in, and so on without end. Each fade is a task of the element that
// starts the next fade when it ends, so the cycle stops for good when the element is destroyed or made
// inactive.
class ContentSlideShow : public PlacedElement<ContentSlideShow> {
public:
    static constexpr LogSwitch kLogSwitch = LogSwitch::Yes;

    static constexpr float kSetupFadeSeconds = 3;
    static constexpr float kCycleFadeSeconds = 4;

    engine::Handle<ui::InputField> urlText;
    std::vector<std::shared_ptr<graphics::Sprite>> spriteList;
    std::string linkUrl;
    // Index in spriteList of the picture the cycle shows.
    int32_t animationProgress = 0;

    void PostUrlText();

    // Starts one more fade of the element's image display to the alpha over the seconds; a fade already
    // running goes on beside it. Without an image display on the element's own object, nothing happens.
    void CrossFadeAlphaFixed(float alpha, float duration);
    void CrossFadeToZero() { CrossFadeAlphaFixed(0, kSetupFadeSeconds); }
    void CrossFadeToOne() { CrossFadeAlphaFixed(1, kSetupFadeSeconds); }

    void OnPointerDown(const ui::PointerEventData& eventData) override;

protected:
    void Setup() override;

private:
    static engine::Task Fade(engine::Handle<ContentSlideShow> self, engine::Handle<ui::Image> img,
                             float alpha, float duration);
    // The end of a fade: the next picture after a fade out, then the fade the other way.
    void FinishFade(ui::Image& img, float alpha);
};

}  // namespace arcon::elements
