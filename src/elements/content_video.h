#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
class ContentVideo : public engine::Component, public ui::IPointerDownHandler {
public:
    engine::Handle<video::VideoPlayer> player;
    // The gallery that picks the video; set by the layout that places the element.
    engine::Handle<VideoSource> videoSource;
    std::vector<engine::Handle<engine::SceneObject>> highlights;
    int32_t ContentAnimation = 0;
    std::string youtubeUrl;
    engine::Vector2 localPosition;

    static ContentVideo* Instance();
    // Hides the previous element's highlights and shows this one's, without log lines.
    static void SetInstance(ContentVideo* value);

    engine::Vector2 GetMetadataPosition();
    engine::Vector3 GetMetadataSize() const;
    void SetAnimation(int32_t m_animation);

    void OnPointerDown(const ui::PointerEventData& eventData) override;

protected:
    void Setup() override;

private:
    static engine::Handle<ContentVideo> instance_;
};

}  // namespace arcon::elements
