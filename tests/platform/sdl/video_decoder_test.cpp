/*
 * Encodes a small AVI clip with FFmpeg, then checks what VideoDecoder makes of it: size, order,
 * times, colours, looping and scaling. Every frame has its own grey level, so one pixel is enough
 * to tell which frame came back. The fixture writes the clip to a temporary folder before each of
 * its tests and removes the folder afterwards. The URL test at the end needs no clip.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/sdl/video_decoder.h"

namespace arcon::sdl {
namespace {

namespace stdfs = std::filesystem;

// Both sizes must be even, because the colour planes written below are half as wide and half as
// high.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Ten frames use the levels 20 to 218, inside the limited video range of 16 to 235. An eleventh
// would be 240 and get clipped.
constexpr int kFrames = 10;
constexpr int kRate = 10;

// The grey level of frame i, far enough apart to tell frames apart after lossy coding.
int LevelOf(int i) { return 20 + i * 22; }

// Writes a short MPEG-4 video of flat grey frames; false when this libavcodec has no such encoder.
bool WriteTestVideo(const stdfs::path& file) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return false;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", file.c_str()) < 0) return false;
    // Freeing the format context does not close its output file, so the deleter does that first.
    // It also covers the early returns below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatOwner(format, [](AVFormatContext* f) {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctxOwner(
        ctx, [](AVCodecContext* c) { avcodec_free_context(&c); });
    ctx->width = kWidth;
    ctx->height = kHeight;
    // One tick is one frame, so the frame index can serve as the timestamp.
    ctx->time_base = {1, kRate};
    ctx->framerate = {kRate, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Makes each frame a key frame, so coding errors do not carry over from one grey level to the
    // next.
    ctx->gop_size = 1;
    ctx->bit_rate = 2000000;
    // Must be set before the codec is opened, as the encoder prepares its headers then.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return false;
    // Copied after opening, so that the stream also gets the header data the encoder has just
    // made.
    avcodec_parameters_from_context(stream->codecpar, ctx);
    stream->time_base = ctx->time_base;
    if (avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(format, nullptr) < 0) return false;

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    // Sends one frame and writes whatever packets are ready, which may be none or several, as an
    // encoder can hold frames back.
    auto drain = [&](AVFrame* f) {
        avcodec_send_frame(ctx, f);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            // Writing the header may have changed the stream's time base, so the timestamps are
            // converted and not just copied.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        // The encoder may still hold a reference to the last picture. This gives the frame its own
        // buffer before the pixels are overwritten.
        av_frame_make_writable(frame);
        for (int y = 0; y < kHeight; ++y) {
            // Rows are addressed through linesize, since they can be padded beyond the visible
            // width.
            for (int x = 0; x < kWidth; ++x)
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(LevelOf(i));
        }
        for (int y = 0; y < kHeight / 2; ++y) {
            for (int x = 0; x < kWidth / 2; ++x) {
                // 128 is the neutral value of both colour planes, which leaves a pure grey.
                frame->data[1][y * frame->linesize[1] + x] = 128;
                frame->data[2][y * frame->linesize[2] + x] = 128;
            }
        }
        frame->pts = i;
        drain(frame);
    }
    // A null frame flushes the encoder. It has to come before the trailer, or packets still held
    // back would be missing from the file.
    drain(nullptr);
    av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    return true;
}

class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = stdfs::temp_directory_path() / ("arcon-video-" + std::to_string(::getpid()));
        stdfs::create_directories(dir_);
        video_ = dir_ / "clip.avi";
        if (!WriteTestVideo(video_)) GTEST_SKIP() << "no MPEG-4 encoder in this libavcodec";
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    stdfs::path dir_;
    stdfs::path video_;
};

TEST_F(VideoDecoderTest, DecodesEveryFrameInOrderAndLoops) {
    auto opened = VideoDecoder::Open(video_.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    VideoDecoder& decoder = **opened;
    EXPECT_EQ(decoder.width(), kWidth);
    EXPECT_EQ(decoder.height(), kHeight);
    // The second round reads past the end of the clip, so the decoder has to start again by
    // itself.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFrames; ++i) {
            bool looped = false;
            auto frame = decoder.Next(looped);
            ASSERT_TRUE(frame.has_value()) << frame.error().message;
            // Only the first picture after the end is a new round.
            EXPECT_EQ(looped, round > 0 && i == 0) << "round " << round << " frame " << i;
            // Times start at 0 again after the loop: frame 3 is at 0.3 s in both rounds.
            EXPECT_NEAR(frame->seconds, static_cast<double>(i) / kRate, 1e-6);
            ASSERT_EQ(frame->rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4);
            // A flat grey picture; lossy coding and the limited video range move it a little.
            const size_t centre = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
            // Stretches 16 to 235 to the full 0 to 255: level 20 becomes about 5 and level 218
            // about 235. Neighbouring frames end up 25.6 apart, more than twice the tolerance of
            // 12, so a skipped or repeated frame cannot pass.
            EXPECT_NEAR(frame->rgba[centre], (LevelOf(i) - 16) * 255.0 / 219.0, 12) << "frame " << i;
            EXPECT_EQ(frame->rgba[centre + 3], 255);
        }
    }
}

// The limit of 32 halves the 64 x 48 picture to 32 x 24, keeping its proportions. The reported
// size and the pixel buffer must both follow the reduced size.
TEST_F(VideoDecoderTest, ScalesLargePicturesDownToTheLimit) {
    auto opened = VideoDecoder::Open(video_.string(), 32);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ((*opened)->width(), 32);
    EXPECT_EQ((*opened)->height(), 24);
    bool looped = false;
    auto frame = (*opened)->Next(looped);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->rgba.size(), 32u * 24u * 4u);
}

TEST_F(VideoDecoderTest, FilesThatAreNoVideoAreErrors) {
    EXPECT_FALSE(VideoDecoder::Open((dir_ / "missing.mp4").string()).has_value());
    const stdfs::path text = dir_ / "notes.mp4";
    // The temporary stream closes at the end of this statement, so the text is on disk before Open
    // reads it.
    std::ofstream(text) << "not a video at all";
    EXPECT_FALSE(VideoDecoder::Open(text.string()).has_value());
}

// With two slashes the part after them is still taken as a path from the root, not as a host name.
// A path without the prefix passes through unchanged, and "file:" alone leaves a relative path.
TEST(VideoUrlToPath, TakesThePathOutOfFileUrls) {
    EXPECT_EQ(VideoUrlToPath("file://home/u/clip.mp4"), "/home/u/clip.mp4");
    EXPECT_EQ(VideoUrlToPath("file:///home/u/clip.mp4"), "/home/u/clip.mp4");
    EXPECT_EQ(VideoUrlToPath("file:clip.mp4"), "clip.mp4");
    EXPECT_EQ(VideoUrlToPath("/home/u/clip.mp4"), "/home/u/clip.mp4");
}

}  // namespace
}  // namespace arcon::sdl
