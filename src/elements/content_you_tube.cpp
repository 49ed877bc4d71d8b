#include "elements/content_you_tube.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

engine::Handle<ContentYouTube> ContentYouTube::instance_;

ContentYouTube* ContentYouTube::Instance() { return instance_.Get(); }

void ContentYouTube::SetInstance(ContentYouTube* value) {
    SwitchCurrentElement(instance_, value, LogSwitch::No);
}

engine::Vector2 ContentYouTube::GetMetadataPosition() {
    localPosition = transform().anchoredPosition;
    return localPosition;
}

engine::Vector3 ContentYouTube::GetMetadataSize() const { return transform().localScale; }

void ContentYouTube::PostUrlText() {
    ARCON_FAIL_COND(urlText == nullptr, "The video element has no link input.");
    youtubeUrl = urlText->text();
}

void ContentYouTube::SetAnimation(int32_t m_animation) { ContentAnimation = m_animation; }

void ContentYouTube::OnPointerDown(const ui::PointerEventData& /*eventData*/) { SetInstance(this); }

}  // namespace arcon::elements
