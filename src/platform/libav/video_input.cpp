/*
 * Opens a video through libav and hands back its demuxer, decoder, frame and packet in owning
 * pointers. OpenVideoInput() goes from container to stream information, best stream, decoder and
 * timing, and returns an error at the first required step that fails. Whatever was opened by then
 * is released by the Deleter as the local VideoInput goes out of scope.
 */
#include "platform/libav/video_input.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace arcon::libav {

void Deleter::operator()(AVFormatContext* c) const { avformat_close_input(&c); }
void Deleter::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void Deleter::operator()(AVFrame* f) const { av_frame_free(&f); }
void Deleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void Deleter::operator()(SwsContext* s) const { sws_freeContext(s); }

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void QuietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

Result<VideoInput> OpenVideoInput(const std::string& url, const AVInputFormat* input) {
    QuietLogs();
    VideoInput v;
    AVFormatContext* format = nullptr;
    if (int rc = avformat_open_input(&format, url.c_str(), input, nullptr); rc < 0)
        return Fail(ErrorCode::NotFound, AvError(rc));
    // avformat_open_input() frees the context itself when it fails, so ownership is taken only
    // after it succeeded; from here on an early return closes the input.
    v.format.reset(format);
    if (int rc = avformat_find_stream_info(format, nullptr); rc < 0)
        return Fail(ErrorCode::Unsupported, AvError(rc));
    const AVCodec* codec = nullptr;
    v.stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (v.stream < 0 || codec == nullptr) return Fail(ErrorCode::Unsupported, "no video stream");
    AVStream* stream = format->streams[v.stream];
    v.codec.reset(avcodec_alloc_context3(codec));
    if (!v.codec) return Fail(ErrorCode::Internal, "no decoder context");
    if (int rc = avcodec_parameters_to_context(v.codec.get(), stream->codecpar); rc < 0)
        return Fail(ErrorCode::Unsupported, AvError(rc));
    if (int rc = avcodec_open2(v.codec.get(), codec, nullptr); rc < 0)
        return Fail(ErrorCode::Unsupported, AvError(rc));
    v.width = v.codec->width;
    v.height = v.codec->height;
    if (v.width <= 0 || v.height <= 0) return Fail(ErrorCode::Unsupported, "the video has no picture size");
    v.timeBase = av_q2d(stream->time_base);
    // Ticks become seconds: a start of 126000 at 1/90000 s per tick gives 1.4. Without a declared
    // start the default 0 stays.
    if (stream->start_time != AV_NOPTS_VALUE)
        v.startSeconds = static_cast<double>(stream->start_time) * v.timeBase;
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    // The rate is inverted into a duration: 30000/1001 pictures per second gives 1001/30000, about
    // 0.0334 s. An unknown rate has a zero term and keeps the default.
    if (rate.num > 0 && rate.den > 0) v.frameSeconds = av_q2d(av_inv_q(rate));
    v.frame.reset(av_frame_alloc());
    v.packet.reset(av_packet_alloc());
    if (!v.frame || !v.packet) return Fail(ErrorCode::Internal, "out of memory");
    return v;
}

}  // namespace arcon::libav
