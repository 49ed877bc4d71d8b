#pragma once

#include <string>
#include <vector>

#include "platform/video/video_player.h"

namespace arcon::video {

// A player that shows nothing and records what it was told, in order: "url " + the URL, "play", "stop".
class HeadlessVideoPlayer : public VideoPlayer {
public:
    void SetUrl(std::string url) override;
    void Play() override;
    void Stop() override;
    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<std::string> calls_;
};

}  // namespace arcon::video
