#pragma once

#include <optional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/video/video_player.h"

namespace arcon::elements {

// Where a video element gets its video file from: a component of the screen (the gallery manager) that
// the layout hands to each video element, so the elements need not know who picks the files.
class VideoSource : public engine::Component {
public:
    // Asks for a video for the player; returns the file's URL when it is known at once, none when the
    // answer comes later (and then gives it to the player itself).
    virtual std::optional<std::string> GetVideoFromGallery(engine::Handle<video::VideoPlayer> vp) = 0;
};

}  // namespace arcon::elements
