#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
class ContentSlideShow : public engine::Component, public ui::IPointerDownHandler {
public:
    static constexpr float kSetupFadeSeconds = 3;
    static constexpr float kCycleFadeSeconds = 4;

    engine::Handle<ui::InputField> urlText;
    std::vector<std::shared_ptr<graphics::Sprite>> spriteList;
    std::vector<engine::Handle<engine::SceneObject>> highlights;
    int32_t ContentAnimation = 0;
    std::string linkUrl;
    engine::Vector2 localPosition;
    // Index in spriteList of the picture the cycle shows.
    int32_t animationProgress = 0;

    static ContentSlideShow* Instance();
    // Makes the element current, logging the names of the previous and the new element's objects.
    static void SetInstance(ContentSlideShow* value);

    engine::Vector2 GetMetadataPosition();
    engine::Vector3 GetMetadataSize() const;
    void PostUrlText();
    void SetAnimation(int32_t m_animation);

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

    static engine::Handle<ContentSlideShow> instance_;
};

}  // namespace arcon::elements
