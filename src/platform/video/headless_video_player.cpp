/*
 * Records each call before forwarding it to VideoPlayer, so even a play without a URL is listed.
 */
#include "platform/video/headless_video_player.h"

namespace arcon::video {

void HeadlessVideoPlayer::SetUrl(std::string url) {
    calls_.push_back("url " + url);
    VideoPlayer::SetUrl(std::move(url));
}

void HeadlessVideoPlayer::Play() {
    calls_.emplace_back("play");
    VideoPlayer::Play();
}

void HeadlessVideoPlayer::Stop() {
    calls_.emplace_back("stop");
    VideoPlayer::Stop();
}

}  // namespace arcon::video
