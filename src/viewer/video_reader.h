#pragma once

#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "platform/libav/video_input.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace arcon::viewer {

struct TimedFrame {
    // BGR.
    cv::Mat picture;
    // From the start of the input.
    double seconds = 0;
};

// Reads the pictures of a video file or a camera (V4L2 through libavdevice) with libavformat and
// libavcodec, once through, as BGR.
class VideoReader {
public:
    static Result<std::unique_ptr<VideoReader>> OpenFile(const std::string& path);
    // `device`: a V4L2 device such as /dev/video0.
    static Result<std::unique_ptr<VideoReader>> OpenCamera(const std::string& device);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The next picture; none at the end of the input.
    Result<std::optional<TimedFrame>> Next();
    // Pictures a second as the input declares it (25 when it does not).
    double frameRate() const { return 1 / frameSeconds_; }
    cv::Size size() const { return size_; }

private:
    VideoReader() = default;
    static Result<std::unique_ptr<VideoReader>> Open(const std::string& url, const char* inputFormat);

    libav::Ptr<AVFormatContext> format_;
    libav::Ptr<AVCodecContext> codec_;
    libav::Ptr<AVFrame> frame_;
    libav::Ptr<AVPacket> packet_;
    libav::Ptr<SwsContext> sws_;
    int stream_ = -1;
    double timeBase_ = 0;
    double startSeconds_ = 0;
    double lastSeconds_ = -1;
    double frameSeconds_ = 1.0 / 25.0;
    cv::Size size_;
    bool draining_ = false;
};

// Writes BGR pictures as an H.264 (or, where the encoder is missing, MPEG-4 part 2) MP4 file with
// libavformat and libavcodec. The file appears whole when Finish succeeds; until then it is a temporary
// file beside it, removed when the writer is dropped unfinished.
class Mp4Writer {
public:
    static Result<std::unique_ptr<Mp4Writer>> Open(const std::string& path, cv::Size size, double frameRate);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    Result<void> Write(const cv::Mat& picture);
    Result<void> Finish();

private:
    Mp4Writer() = default;
    Result<void> Drain(bool flush);

    struct Deleters {
        void operator()(AVFormatContext* c) const;
        void operator()(AVCodecContext* c) const;
        void operator()(AVFrame* f) const;
        void operator()(AVPacket* p) const;
        void operator()(SwsContext* s) const;
    };
    std::unique_ptr<AVFormatContext, Deleters> format_;
    std::unique_ptr<AVCodecContext, Deleters> codec_;
    std::unique_ptr<AVFrame, Deleters> frame_;
    std::unique_ptr<AVPacket, Deleters> packet_;
    std::unique_ptr<SwsContext, Deleters> sws_;
    int streamIndex_ = 0;
    int64_t next_ = 0;
    cv::Size size_;
    std::string path_;
    std::string temporary_;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace arcon::viewer
