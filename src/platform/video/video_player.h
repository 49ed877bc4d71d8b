#pragma once

#include <string>

#include "platform/engine/component.h"

namespace arcon::video {

// A video player on a scene object: it plays the file or stream at its URL. Decoding and showing frames is
// the driver's (the desktop player); this base keeps the URL and the playing state.
class VideoPlayer : public engine::Component {
public:
    const std::string& url() const { return url_; }
    virtual void SetUrl(std::string url);
    virtual void Play();
    virtual void Stop();
    bool isPlaying() const { return playing_; }

protected:
    void Update() override {}

private:
    std::string url_;
    bool playing_ = false;
};

}  // namespace arcon::video
