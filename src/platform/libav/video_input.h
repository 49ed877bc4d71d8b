#pragma once

#include <memory>
#include <string>

#include "base/error.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVInputFormat;
struct SwsContext;

namespace arcon::libav {

// Frees each libav handle with the call that belongs to it.
struct Deleter {
    void operator()(AVFormatContext* c) const;
    void operator()(AVCodecContext* c) const;
    void operator()(AVFrame* f) const;
    void operator()(AVPacket* p) const;
    void operator()(SwsContext* s) const;
};
template <typename T>
using Ptr = std::unique_ptr<T, Deleter>;

// libav's text for one of its error codes.
std::string AvError(int code);
// Keeps the libraries' own messages off stderr: a failure is reported once, by the caller.
void QuietLogs();

// The best video stream of an input, opened with its decoder, and a frame and a packet to decode with.
struct VideoInput {
    Ptr<AVFormatContext> format;
    Ptr<AVCodecContext> codec;
    Ptr<AVFrame> frame;
    Ptr<AVPacket> packet;
    int stream = -1;
    // Seconds per tick of the stream's timestamps, the stream's first timestamp in seconds (0 when it
    // declares none) and the time between two pictures (1/25 when the stream does not say).
    double timeBase = 0;
    double startSeconds = 0;
    double frameSeconds = 1.0 / 25.0;
    // The decoder's picture size, at least 1 x 1.
    int width = 0;
    int height = 0;
};

// Opens `url` (through `input` when given, as for a camera device) and its best video stream. The
// errors name the cause without the url: NotFound when it cannot be opened, Unsupported when it holds no
// decodable video.
Result<VideoInput> OpenVideoInput(const std::string& url, const AVInputFormat* input = nullptr);

}  // namespace arcon::libav
