#include "elements/content_slide_show.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

void ContentSlideShow::PostUrlText() {
    ARCON_FAIL_COND(urlText == nullptr, "The slideshow has no link input.");
    linkUrl = urlText->text();
}

void ContentSlideShow::OnPointerDown(const ui::PointerEventData& /*eventData*/) {
    engine::DebugLog::Log("Mouse");
    SetInstance(this);
}

void ContentSlideShow::Setup() {
    // A new slideshow becomes current without the switch: no highlight changes, no log lines.
    instance_ = this;
    CrossFadeAlphaFixed(0, kSetupFadeSeconds);
}

void ContentSlideShow::CrossFadeAlphaFixed(float alpha, float duration) {
    ui::Image* img = gameObject().GetComponent<ui::Image>();
    if (img == nullptr) return;
    StartTask(Fade(this, img, alpha, duration));
}

engine::Task ContentSlideShow::Fade(engine::Handle<ContentSlideShow> self, engine::Handle<ui::Image> img,
                                    float alpha, float duration) {
    if (img == nullptr) co_return;
    const engine::Color currentColor = img->color;
    engine::Color visibleColor = currentColor;
    visibleColor.a = alpha;
    float counter = 0;
    while (counter < duration) {
        counter += engine::Time::deltaTime();
        img->color = engine::Color::Lerp(currentColor, visibleColor, counter / duration);
        co_await engine::NextFrame{};
        // The display may have been removed from the element while the fade waited.
        if (self == nullptr || img == nullptr) co_return;
    }
    self->FinishFade(*img, alpha);
}

void ContentSlideShow::FinishFade(ui::Image& img, float alpha) {
    const auto count = static_cast<int32_t>(spriteList.size());
    if (alpha == 0) {
        int32_t next = animationProgress + 1;
        animationProgress = next < count ? next : 0;
    }
    // An empty list, or a list shortened while the cycle ran, keeps the picture shown and starts the
    // count again, instead of reading outside the list.
    if (animationProgress >= 0 && animationProgress < count) {
        img.sprite = spriteList[static_cast<size_t>(animationProgress)];
    } else {
        animationProgress = 0;
    }
    CrossFadeAlphaFixed(alpha == 0 ? 1.0f : 0.0f, kCycleFadeSeconds);
}

}  // namespace arcon::elements
