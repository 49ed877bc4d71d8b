#include "elements/content_video.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

engine::Handle<ContentVideo> ContentVideo::instance_;

ContentVideo* ContentVideo::Instance() { return instance_.Get(); }

void ContentVideo::SetInstance(ContentVideo* value) { SwitchCurrentElement(instance_, value, LogSwitch::No); }

engine::Vector2 ContentVideo::GetMetadataPosition() {
    localPosition = transform().anchoredPosition;
    return localPosition;
}

engine::Vector3 ContentVideo::GetMetadataSize() const { return transform().localScale; }

void ContentVideo::SetAnimation(int32_t m_animation) { ContentAnimation = m_animation; }

void ContentVideo::OnPointerDown(const ui::PointerEventData& /*eventData*/) {
    engine::DebugLog::Log("Mouse");
}

void ContentVideo::Setup() {
    player = gameObject().GetComponentInChildren<video::VideoPlayer>();
    SetInstance(this);
    VideoSource* source = videoSource.Get();
    ARCON_FAIL_COND(source == nullptr, "The video element needs a video source");
    // The picker answers later, so this is none and the player starts without a URL; the delivery gives it
    // the picked file.
    std::optional<std::string> url = source->GetVideoFromGallery(player);
    if (player) player->SetUrl(url.value_or(""));
}

}  // namespace arcon::elements
