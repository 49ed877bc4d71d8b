/*
 * Turns a video file into a stream of RGBA pictures that loops. Open takes over the demuxer and
 * decoder and fixes the output size, then each call of Next runs DecodeOne, which feeds packets to
 * the decoder until a picture comes out. When DecodeOne reports the end, Next calls Rewind and
 * decodes once more. The draining_ flag links the two: DecodeOne sets it when no more packets can
 * be read, and Rewind clears it.
 */
#include "platform/sdl/video_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace arcon::sdl {

using libav::AvError;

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
    auto input = libav::OpenVideoInput(path);
    if (!input) return std::unexpected(std::move(input.error()));
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    d->format_ = std::move(input->format);
    d->codec_ = std::move(input->codec);
    d->frame_ = std::move(input->frame);
    d->packet_ = std::move(input->packet);
    d->stream_ = input->stream;
    d->timeBase_ = input->timeBase;
    d->startSeconds_ = input->startSeconds;
    d->frameSeconds_ = input->frameSeconds;
    // The cap at 1.0 means pictures are never enlarged. With maxSide 1024, a 4096 by 2160 video
    // shrinks by 0.25 to 1024 by 540. The lower bound of 1 below keeps a very thin video from
    // rounding down to an empty side.
    const double shrink = std::min(1.0, static_cast<double>(maxSide) / std::max(input->width, input->height));
    d->outWidth_ = std::max(1, static_cast<int>(input->width * shrink));
    d->outHeight_ = std::max(1, static_cast<int>(input->height * shrink));
    return d;
}

Result<bool> VideoDecoder::DecodeOne(VideoFrame& out) {
    // Follows libavcodec's send and receive pattern: take a finished picture if there is one, and
    // feed another packet only when the decoder asks for input with EAGAIN. One packet need not
    // give exactly one picture.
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
            // RGBA is a packed format, so only the first plane is used, with four bytes a pixel in
            // each row.
            uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
            int strides[4] = {outWidth_ * 4, 0, 0, 0};
            sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
            // A picture without a timestamp is placed one frame duration after the previous one.
            // Otherwise ticks become seconds from the start: 180000 ticks at a time base of
            // 1/90000 with a start of 0.5 give 1.5.
            const int64_t pts = f->best_effort_timestamp;
            out.seconds =
                pts == AV_NOPTS_VALUE ? lastSeconds_ + frameSeconds_ : pts * timeBase_ - startSeconds_;
            lastSeconds_ = out.seconds;
            av_frame_unref(f);
            return true;
        }
        if (rc == AVERROR_EOF) return false;
        if (rc != AVERROR(EAGAIN)) return Fail(ErrorCode::Unsupported, AvError(rc));
        // After the drain has begun no packet can follow, so a request for more input also counts
        // as the end.
        if (draining_) return false;
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc < 0) {
            // End of the file (or a read error, treated alike): drain what the decoder still holds.
            draining_ = true;
            // A null packet puts the decoder into draining mode: it hands out the pictures it
            // still holds and then reports AVERROR_EOF.
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            int sent = avcodec_send_packet(codec_.get(), packet_.get());
            // Invalid data in one packet does not stop playback; the loop moves on to the next
            // packet. Other errors end the decoding.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                return Fail(ErrorCode::Unsupported, AvError(sent));
            }
        }
        // The same packet object is used for every read, so its data is released here, also for
        // packets of other streams.
        av_packet_unref(packet_.get());
    }
}

Result<void> VideoDecoder::Rewind() {
    // If seeking in the video stream fails, the second attempt lets libavformat pick the stream
    // and accepts any position around 0.
    if (int rc = av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD); rc < 0) {
        if (int any = avformat_seek_file(format_.get(), -1, INT64_MIN, 0, INT64_MAX, 0); any < 0) {
            return Fail(ErrorCode::Io, AvError(any));
        }
    }
    // A drained decoder keeps answering AVERROR_EOF until it is flushed, so this must come before
    // the next DecodeOne.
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
    // Only one retry is made after a rewind. A second end without a picture is an error, which
    // keeps a file without pictures from looping here forever.
    got = DecodeOne(frame);
    if (!got) return std::unexpected(got.error());
    if (!*got) return Fail(ErrorCode::Unsupported, "the file holds no picture");
    return frame;
}

}  // namespace arcon::sdl
