#include "elements/content_video.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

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
