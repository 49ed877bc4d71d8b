/*
 * Keeps the playback state: Play needs a non-empty URL, and setting one stops playback.
 */
#include "platform/video/video_player.h"

namespace arcon::video {

void VideoPlayer::SetUrl(std::string url) {
    url_ = std::move(url);
    playing_ = false;
}

void VideoPlayer::Play() { playing_ = !url_.empty(); }

void VideoPlayer::Stop() { playing_ = false; }

}  // namespace arcon::video
