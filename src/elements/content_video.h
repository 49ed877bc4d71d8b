#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elements/placed_element.h"
#include "elements/video_source.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/video/video_player.h"

namespace arcon::elements {

// The video-file element. At its set-up it becomes the current video element, finds its player and asks
// its video source (set by the layout) for a video, which the source's delivery plays later. A pointer-down
// only logs "Mouse".
class ContentVideo : public PlacedElement<ContentVideo> {
public:
    static constexpr LogSwitch kLogSwitch = LogSwitch::No;

    engine::Handle<video::VideoPlayer> player;
    // The gallery that picks the video; set by the layout that places the element.
    engine::Handle<VideoSource> videoSource;
    std::string youtubeUrl;

    void OnPointerDown(const ui::PointerEventData& eventData) override;

protected:
    void Setup() override;
};

}  // namespace arcon::elements
