/*
 * Makes small test pictures in memory from a pattern, a function that gives the brightness at each
 * x and y. MakePng and MakeJpeg evaluate it row by row, repeat the value over the colour channels
 * and encode the result, throwing if the encoder fails. PngClaimingSize alters the header of such
 * a PNG, and Base64 turns picture bytes into text for requests.
 */
#include "local_services/test_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <spng.h>
#include <turbojpeg.h>

#include "platform/crypto/crypto.h"

namespace arcon::local_services::testing {

Bytes MakePng(int width, int height, PngKind kind, const Pattern& pattern) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    uint8_t type = kind == PngKind::Grey   ? SPNG_COLOR_TYPE_GRAYSCALE
                   : kind == PngKind::Rgb  ? SPNG_COLOR_TYPE_TRUECOLOR
                   : kind == PngKind::Rgba ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                           : SPNG_COLOR_TYPE_INDEXED;
    // Eight bits per sample; the zeros are the standard compression and filter methods and no
    // interlacing.
    spng_ihdr ihdr{static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, type, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    int channels = kind == PngKind::Rgb ? 3 : kind == PngKind::Rgba ? 4 : 1;
    // Entry i is the grey level i, so a pattern value serves directly as palette index and looks
    // the same as in a grey picture.
    if (kind == PngKind::Palette) {
        spng_plte plte{};
        plte.n_entries = 256;
        for (int i = 0; i < 256; ++i)
            plte.entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                               255};
        spng_set_plte(ctx, &plte);
    }
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v = pattern(x, y);
            // The fourth channel is alpha, kept fully opaque.
            for (int c = 0; c < channels; ++c) pixels.push_back(c == 3 ? 255 : v);
        }
    int rc = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    int error = 0;
    // This call hands the buffer to the caller, so it outlives the context and has to be released
    // with free.
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
    spng_ctx_free(ctx);
    if (rc || !buffer)
        throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(rc ? rc : error));
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

Bytes MakeJpeg(int width, int height, JpegKind kind, const Pattern& pattern, int quality) {
    int format = kind == JpegKind::Grey ? TJPF_GRAY : kind == JpegKind::Rgb ? TJPF_RGB : TJPF_CMYK;
    int channels = kind == JpegKind::Grey ? 1 : kind == JpegKind::Rgb ? 3 : 4;
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v = pattern(x, y);
            // CMYK stores the complement in all four channels: brightness 230 becomes 25.
            for (int c = 0; c < channels; ++c) pixels.push_back(kind == JpegKind::Cmyk ? 255 - v : v);
        }
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The pitch of 0 means rows without padding. The null `jpeg` pointer lets the library allocate
    // the output, which tjFree must release.
    int rc = tjCompress2(h, pixels.data(), width, 0, height, format, &jpeg, &size,
                         kind == JpegKind::Grey ? TJSAMP_GRAY : TJSAMP_444, quality, 0);
    tjDestroy(h);
    if (rc != 0) throw std::runtime_error("JPEG encoding failed");
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

namespace {
uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The bracket 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

// Only the header claims the new size; the pixel data stays that of an 8 by 8 picture.
Bytes PngClaimingSize(uint32_t width, uint32_t height) {
    Bytes png = MakePng(8, 8, PngKind::Grey, Flat);
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height; the CRC covers type and data.
    PutBigEndian(&png[16], width);
    PutBigEndian(&png[20], height);
    // Comes after both size writes, because the sum covers them: 4 bytes of type and 13 of data
    // make 17, starting at 12 and ending just before 29.
    PutBigEndian(&png[29], Crc32(&png[12], 17));
    return png;
}

// Falls by 3 per column, with 2 by 2 squares darkened by 40. At y = 0, x = 0 gives 230 and x = 2
// gives 224 - 40 = 184. From x = 77 the ramp is negative and is clamped to 0.
uint8_t RampLeftBright(int x, int y) {
    int ramp = 230 - x * 3;
    int checker = ((x / 2 + y / 2) % 2) ? 40 : 0;
    return static_cast<uint8_t>(std::clamp(ramp - checker, 0, 255));
}

// Mirrors the first 64 columns, so x = 0 reads column 63, and repeats every 64.
uint8_t RampRightBright(int x, int y) { return RampLeftBright(63 - (x % 64), y); }

std::string Base64(const Bytes& bytes) { return crypto::Base64Encode(std::span<const uint8_t>(bytes)); }

}  // namespace arcon::local_services::testing
