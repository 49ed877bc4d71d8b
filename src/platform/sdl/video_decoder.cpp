#include "platform/sdl/video_decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace arcon::sdl {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

void VideoDecoder::FormatDeleter::operator()(AVFormatContext* c) const { avformat_close_input(&c); }
void VideoDecoder::CodecDeleter::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void VideoDecoder::FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }
void VideoDecoder::PacketDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void VideoDecoder::SwsDeleter::operator()(SwsContext* s) const { sws_freeContext(s); }

std::string VideoUrlToPath(const std::string& url) {
    constexpr std::string_view kScheme = "file:";
    if (!url.starts_with(kScheme)) return url;
    std::string rest = url.substr(kScheme.size());
    // "file:/" + "/abs/path" and "file:///abs/path" both name /abs/path.
    size_t slashes = 0;
    while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
    if (slashes == 0) return rest;
    return "/" + rest.substr(slashes);
}

VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::Open(const std::string& path, int maxSide) {
    // The libraries' own messages would go to stderr past the debug log; a failure is reported once, here.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    AVFormatContext* format = nullptr;
    if (int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr); rc < 0) {
        return Fail(ErrorCode::NotFound, AvError(rc));
    }
    d->format_.reset(format);
    if (int rc = avformat_find_stream_info(format, nullptr); rc < 0) {
        return Fail(ErrorCode::Unsupported, AvError(rc));
    }
    const AVCodec* codec = nullptr;
    d->stream_ = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->stream_ < 0 || codec == nullptr) return Fail(ErrorCode::Unsupported, "no video stream");
    AVStream* stream = format->streams[d->stream_];
    d->codec_.reset(avcodec_alloc_context3(codec));
    if (!d->codec_) return Fail(ErrorCode::Internal, "no decoder context");
    if (int rc = avcodec_parameters_to_context(d->codec_.get(), stream->codecpar); rc < 0) {
        return Fail(ErrorCode::Unsupported, AvError(rc));
    }
    if (int rc = avcodec_open2(d->codec_.get(), codec, nullptr); rc < 0) {
        return Fail(ErrorCode::Unsupported, AvError(rc));
    }
    const int w = d->codec_->width;
    const int h = d->codec_->height;
    if (w <= 0 || h <= 0) return Fail(ErrorCode::Unsupported, "the video has no picture size");
    const double shrink = std::min(1.0, static_cast<double>(maxSide) / std::max(w, h));
    d->outWidth_ = std::max(1, static_cast<int>(w * shrink));
    d->outHeight_ = std::max(1, static_cast<int>(h * shrink));
    d->timeBase_ = av_q2d(stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) d->startSeconds_ = stream->start_time * d->timeBase_;
    AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) d->frameSeconds_ = av_q2d(av_inv_q(rate));
    d->frame_.reset(av_frame_alloc());
    d->packet_.reset(av_packet_alloc());
    if (!d->frame_ || !d->packet_) return Fail(ErrorCode::Internal, "out of memory");
    return d;
}

Result<bool> VideoDecoder::DecodeOne(VideoFrame& out) {
    for (;;) {
        int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == 0) {
            AVFrame* f = frame_.get();
            if (!sws_ || f->width != codec_->width || f->height != codec_->height) {
                sws_.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                          outWidth_, outHeight_, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr));
                if (!sws_) return Fail(ErrorCode::Unsupported, "unsupported pixel format");
            }
            out.width = outWidth_;
            out.height = outHeight_;
            out.rgba.resize(static_cast<size_t>(outWidth_) * outHeight_ * 4);
            uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
            int strides[4] = {outWidth_ * 4, 0, 0, 0};
            sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
            const int64_t pts = f->best_effort_timestamp;
            out.seconds =
                pts == AV_NOPTS_VALUE ? lastSeconds_ + frameSeconds_ : pts * timeBase_ - startSeconds_;
            lastSeconds_ = out.seconds;
            av_frame_unref(f);
            return true;
        }
        if (rc == AVERROR_EOF) return false;
        if (rc != AVERROR(EAGAIN)) return Fail(ErrorCode::Unsupported, AvError(rc));
        if (draining_) return false;
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc < 0) {
            // End of the file (or a read error, treated alike): drain what the decoder still holds.
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                return Fail(ErrorCode::Unsupported, AvError(sent));
            }
        }
        av_packet_unref(packet_.get());
    }
}

Result<void> VideoDecoder::Rewind() {
    if (int rc = av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD); rc < 0) {
        if (int any = avformat_seek_file(format_.get(), -1, INT64_MIN, 0, INT64_MAX, 0); any < 0) {
            return Fail(ErrorCode::Io, AvError(any));
        }
    }
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    lastSeconds_ = 0;
    return {};
}

Result<VideoFrame> VideoDecoder::Next(bool& looped) {
    looped = false;
    VideoFrame frame;
    auto got = DecodeOne(frame);
    if (!got) return std::unexpected(got.error());
    if (*got) return frame;
    if (auto r = Rewind(); !r) return std::unexpected(r.error());
    looped = true;
    got = DecodeOne(frame);
    if (!got) return std::unexpected(got.error());
    if (!*got) return Fail(ErrorCode::Unsupported, "the file holds no picture");
    return frame;
}

}  // namespace arcon::sdl
