#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/libav/video_input.h"

namespace arcon::sdl {

// One decoded picture: RGBA bytes, top row first, and when it is due in seconds from the start.
struct VideoFrame {
    int width = 0;
    int height = 0;
    double seconds = 0;
    std::vector<uint8_t> rgba;
};

// Decodes the video stream of a file with libavformat and libavcodec, converting each picture to RGBA with
// libswscale (scaled down to maxSide on its longer side). At the end of the file it starts again.
class VideoDecoder {
public:
    static constexpr int kDefaultMaxSide = 1024;

    static Result<std::unique_ptr<VideoDecoder>> Open(const std::string& path, int maxSide = kDefaultMaxSide);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int width() const { return outWidth_; }
    int height() const { return outHeight_; }
    // The next picture; at the end of the file the decoder rewinds and `looped` turns true. An error when
    // the file yields no picture at all.
    Result<VideoFrame> Next(bool& looped);

private:
    VideoDecoder() = default;
    Result<bool> DecodeOne(VideoFrame& out);
    Result<void> Rewind();

    libav::Ptr<AVFormatContext> format_;
    libav::Ptr<AVCodecContext> codec_;
    libav::Ptr<AVFrame> frame_;
    libav::Ptr<AVPacket> packet_;
    libav::Ptr<SwsContext> sws_;
    int stream_ = -1;
    double timeBase_ = 0;
    double startSeconds_ = 0;
    double lastSeconds_ = 0;
    double frameSeconds_ = 1.0 / 25.0;
    int outWidth_ = 0;
    int outHeight_ = 0;
    bool draining_ = false;
};

// The file path of a player URL: "file:" and any number of slashes before an absolute path, or a plain path.
std::string VideoUrlToPath(const std::string& url);

}  // namespace arcon::sdl
