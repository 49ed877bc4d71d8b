/*
 * Decodes a video file or camera into BGR pictures with times, and encodes BGR pictures into an
 * MP4 file. The reader's opening functions share one routine that fixes the output size; each
 * later call empties the decoder first and feeds it packets only when it asks for more. The writer
 * converts each picture into one reused frame, numbers it and sends it to the encoder, then moves
 * whatever packets are ready into a temporary file. Finishing flushes the encoder, writes the
 * trailer, closes the file and renames it, in that order. A writer destroyed before that succeeds
 * deletes its temporary file.
 */
#include "viewer/video_reader.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace arcon::viewer {

namespace {

using libav::AvError;

// Both Open functions call this first: the V4L2 input can be looked up by name only once
// libavdevice has registered it.
void QuietLibraries() {
    // The libraries' own messages would go to stderr beside ours; a failure is reported once, by us.
    static std::once_flag once;
    std::call_once(once, [] {
        // The log level is process-wide, so it also silences other users of these libraries in the
        // same program.
        av_log_set_level(AV_LOG_QUIET);
        avdevice_register_all();
    });
}

// Pictures are kept to this size on their longer side; a larger video is scaled down.
constexpr int kMaxSide = 1920;

}  // namespace

VideoReader::~VideoReader() = default;

// Directories, device nodes and network addresses are not regular files, so they end here as
// NotFound.
Result<std::unique_ptr<VideoReader>> VideoReader::OpenFile(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return Fail(ErrorCode::NotFound, path + ": no such file");
    return Open(path, nullptr);
}

Result<std::unique_ptr<VideoReader>> VideoReader::OpenCamera(const std::string& device) {
    return Open(device, "video4linux2");
}

Result<std::unique_ptr<VideoReader>> VideoReader::Open(const std::string& url, const char* inputFormat) {
    QuietLibraries();
    std::unique_ptr<VideoReader> r(new VideoReader());
    const AVInputFormat* input = nullptr;
    if (inputFormat != nullptr) {
        input = av_find_input_format(inputFormat);
        if (input == nullptr)
            return Fail(ErrorCode::Unsupported, "this build of libavdevice has no V4L2 input");
    }
    auto opened = libav::OpenVideoInput(url, input);
    if (!opened) return Fail(opened.error().code, url + ": " + opened.error().message);
    r->format_ = std::move(opened->format);
    r->codec_ = std::move(opened->codec);
    r->frame_ = std::move(opened->frame);
    r->packet_ = std::move(opened->packet);
    r->stream_ = opened->stream;
    r->timeBase_ = opened->timeBase;
    r->startSeconds_ = opened->startSeconds;
    r->frameSeconds_ = opened->frameSeconds;
    const int w = opened->width;
    const int h = opened->height;
    // Capped at 1 so that small videos are not enlarged. A 3840x2160 input gets 1920 / 3840 = 0.5
    // and comes out as 1920x1080; 853x480 keeps factor 1 and is only rounded down to 852x480. The
    // lower bound of 2 below keeps a very thin picture from shrinking to nothing.
    const double shrink = std::min(1.0, static_cast<double>(kMaxSide) / std::max(w, h));
    // Even sizes, which every encoder of the 4:2:0 output accepts.
    r->size_ = {std::max(2, static_cast<int>(w * shrink) & ~1),
                std::max(2, static_cast<int>(h * shrink) & ~1)};
    return r;
}

Result<std::optional<TimedFrame>> VideoReader::Next() {
    for (;;) {
        // A packet may yield no picture or several, so the decoder is asked before it is fed;
        // EAGAIN means that it needs another packet.
        int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == 0) {
            AVFrame* f = frame_.get();
            // sws_getCachedContext reuses the old context or frees it, so ownership is released to
            // it first; keeping it in the pointer would free it twice. A stream that changes size
            // or pixel format midway gets a new context, while the output stays at size_.
            sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height,
                                            static_cast<AVPixelFormat>(f->format), size_.width, size_.height,
                                            AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sws_) return Fail(ErrorCode::Unsupported, "unsupported pixel format");
            TimedFrame out;
            // A new matrix for each call, so a picture already handed out is not overwritten by
            // the next one.
            out.picture.create(size_, CV_8UC3);
            uint8_t* planes[4] = {out.picture.data, nullptr, nullptr, nullptr};
            int strides[4] = {static_cast<int>(out.picture.step), 0, 0, 0};
            sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
            // Timestamps count ticks of timeBase_ seconds: with 1/90000 and a start of 1 s, tick
            // 180000 becomes 2 - 1 = 1 s. A picture without a timestamp is placed one frame length
            // after the one before.
            const int64_t pts = f->best_effort_timestamp;
            out.seconds = pts == AV_NOPTS_VALUE ? lastSeconds_ + frameSeconds_
                                                : static_cast<double>(pts) * timeBase_ - startSeconds_;
            // lastSeconds_ starts at -1, which would put an untimed first picture at -0.96 s for
            // 25 pictures a second; it is put at 0 instead.
            if (lastSeconds_ < 0 && pts == AV_NOPTS_VALUE) out.seconds = 0;
            lastSeconds_ = out.seconds;
            av_frame_unref(f);
            return out;
        }
        if (rc == AVERROR_EOF) return std::nullopt;
        if (rc != AVERROR(EAGAIN)) return Fail(ErrorCode::Unsupported, AvError(rc));
        // Once draining there is nothing left to feed, so a decoder asking for more also means the
        // end.
        if (draining_) return std::nullopt;
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF) return Fail(ErrorCode::Io, AvError(rc));
            draining_ = true;
            // The null packet starts draining: the decoder gives out the pictures it held back for
            // reordering, which would otherwise be lost at the end of the input.
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        // Packets of other streams, such as sound, are read and dropped.
        if (packet_->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            // A damaged packet is skipped rather than ending the whole input.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                return Fail(ErrorCode::Unsupported, AvError(sent));
            }
        }
        av_packet_unref(packet_.get());
    }
}

void Mp4Writer::Deleters::operator()(AVFormatContext* c) const {
    // avformat_free_context does not close the output file. After Finish has closed it, pb is null
    // and this is skipped.
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
}
void Mp4Writer::Deleters::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void Mp4Writer::Deleters::operator()(AVFrame* f) const { av_frame_free(&f); }
void Mp4Writer::Deleters::operator()(AVPacket* p) const { av_packet_free(&p); }
void Mp4Writer::Deleters::operator()(SwsContext* s) const { sws_freeContext(s); }

Mp4Writer::~Mp4Writer() {
    if (finished_) return;
    // Closes the file before it is removed. A failed Open or Finish comes through here too, as
    // finished_ is set only at the very end.
    format_.reset();
    std::error_code ec;
    if (!temporary_.empty()) std::filesystem::remove(temporary_, ec);
}

Result<std::unique_ptr<Mp4Writer>> Mp4Writer::Open(const std::string& path, cv::Size size, double frameRate) {
    QuietLibraries();
    if (size.width < 2 || size.height < 2) return Fail(ErrorCode::Invalid, "picture too small for a video");
    std::unique_ptr<Mp4Writer> w(new Mp4Writer());
    // 4:2:0 colour has one sample for two pixels each way, so odd sizes are rounded down: 641x481
    // becomes 640x480.
    w->size_ = {size.width & ~1, size.height & ~1};
    w->path_ = path;
    // In the same directory as the final file, so the rename in Finish does not have to cross file
    // systems.
    w->temporary_ = path + ".part";
    AVFormatContext* format = nullptr;
    // The format is named because the .part ending would not tell the library which one to use.
    if (int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", w->temporary_.c_str()); rc < 0)
        return Fail(ErrorCode::Internal, AvError(rc));
    w->format_.reset(format);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return Fail(ErrorCode::Unsupported, "libavcodec has no H.264 or MPEG-4 encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (stream == nullptr) return Fail(ErrorCode::Internal, "no output stream");
    w->streamIndex_ = stream->index;
    w->codec_.reset(avcodec_alloc_context3(codec));
    if (!w->codec_) return Fail(ErrorCode::Internal, "no encoder context");
    AVCodecContext* c = w->codec_.get();
    // The rate becomes a whole number from 1 to 120, which also sets the tick length: 29.97 is
    // written as 30, 0.3 as 1 and 240 as 120.
    const int fps = std::clamp(static_cast<int>(std::lround(frameRate)), 1, 120);
    c->width = w->size_.width;
    c->height = w->size_.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, fps};
    c->framerate = {fps, 1};
    c->gop_size = fps;
    c->bit_rate = 4'000'000;
    // MP4 keeps the codec's setup data in the file header rather than in the stream. The flag must
    // be set before the encoder is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(c->priv_data, "preset", "veryfast", 0);
    if (int rc = avcodec_open2(c, codec, nullptr); rc < 0) return Fail(ErrorCode::Unsupported, AvError(rc));
    if (int rc = avcodec_parameters_from_context(stream->codecpar, c); rc < 0)
        return Fail(ErrorCode::Internal, AvError(rc));
    // Only a wish: writing the header may choose another time base, which is why Drain rescales
    // each packet.
    stream->time_base = c->time_base;
    if (int rc = avio_open(&format->pb, w->temporary_.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return Fail(ErrorCode::Io, w->temporary_ + ": " + AvError(rc));
    if (int rc = avformat_write_header(format, nullptr); rc < 0) return Fail(ErrorCode::Io, AvError(rc));
    w->headerWritten_ = true;
    w->frame_.reset(av_frame_alloc());
    w->packet_.reset(av_packet_alloc());
    if (!w->frame_ || !w->packet_) return Fail(ErrorCode::Internal, "out of memory");
    w->frame_->format = c->pix_fmt;
    w->frame_->width = c->width;
    w->frame_->height = c->height;
    if (int rc = av_frame_get_buffer(w->frame_.get(), 0); rc < 0)
        return Fail(ErrorCode::Internal, AvError(rc));
    return w;
}

// Moves the packets that are ready into the file. The encoder may hold pictures back, so one call
// can write none or several; running out of packets is success.
Result<void> Mp4Writer::Drain(bool flush) {
    for (;;) {
        const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) && !flush) return {};
        if (rc == AVERROR_EOF || rc == AVERROR(EAGAIN)) return {};
        if (rc < 0) return Fail(ErrorCode::Internal, AvError(rc));
        // Each picture lasts one tick; without a duration the muxer gives the last one none, and readers
        // drop it.
        if (packet_->duration == 0) packet_->duration = 1;
        // Converts times and duration from encoder ticks to the stream's, so the duration must be
        // set before it. At 25 pictures a second and a stream base of 1/12800, tick 3 becomes 3 *
        // 512 = 1536.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, format_->streams[streamIndex_]->time_base);
        packet_->stream_index = streamIndex_;
        const int written = av_interleaved_write_frame(format_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (written < 0) return Fail(ErrorCode::Io, path_ + ": " + AvError(written));
    }
}

Result<void> Mp4Writer::Write(const cv::Mat& picture) {
    if (finished_) return Fail(ErrorCode::Invalid, "the video is already finished");
    // A larger picture is accepted and only its top-left part of size_ is used, so a 641x481
    // picture fits a video that Open rounded to 640x480.
    if (picture.type() != CV_8UC3 || picture.cols < size_.width || picture.rows < size_.height)
        return Fail(ErrorCode::Invalid, "a picture of another size than the video's");
    // The encoder may still refer to the buffer of an earlier picture; this gives the frame a new
    // one in that case instead of overwriting it.
    if (int rc = av_frame_make_writable(frame_.get()); rc < 0) return Fail(ErrorCode::Internal, AvError(rc));
    sws_.reset(sws_getCachedContext(sws_.release(), size_.width, size_.height, AV_PIX_FMT_BGR24, size_.width,
                                    size_.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr));
    if (!sws_) return Fail(ErrorCode::Internal, "no colour conversion");
    const uint8_t* planes[4] = {picture.data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(picture.step), 0, 0, 0};
    sws_scale(sws_.get(), planes, strides, 0, size_.height, frame_->data, frame_->linesize);
    // Time is the picture count alone: at 25 pictures a second, number 50 is shown at 2 s,
    // whatever its time in the source.
    frame_->pts = next_++;
    if (int rc = avcodec_send_frame(codec_.get(), frame_.get()); rc < 0)
        return Fail(ErrorCode::Internal, AvError(rc));
    return Drain(false);
}

Result<void> Mp4Writer::Finish() {
    if (finished_) return {};
    // A null frame tells the encoder to give out all it holds; AVERROR_EOF means it was already
    // told.
    if (int rc = avcodec_send_frame(codec_.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
        return Fail(ErrorCode::Internal, AvError(rc));
    if (auto r = Drain(true); !r) return r;
    if (int rc = av_write_trailer(format_.get()); rc < 0) return Fail(ErrorCode::Io, AvError(rc));
    // Closing writes out buffered data, so a full disk can still show up here, before the final
    // name is touched. It also nulls pb, which keeps the deleter from closing it again.
    if (int rc = avio_closep(&format_->pb); rc < 0) return Fail(ErrorCode::Io, AvError(rc));
    std::error_code ec;
    std::filesystem::rename(temporary_, path_, ec);
    if (ec) return Fail(ErrorCode::Io, path_ + ": " + ec.message());
    finished_ = true;
    return {};
}

}  // namespace arcon::viewer
