/*
 * Turns PNG or JPEG bytes into 8-bit grey, picking the decoder by the leading bytes. Both paths
 * read the header first, refuse unwanted colour types and check the size, and only then allocate
 * pixels and decode. PNG is decoded to RGB and weighted to grey here, whereas JPEG is asked for
 * grey directly. Library failures are mapped to the error codes callers act on.
 */
#include "local_services/picture_decoder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include <spng.h>
#include <turbojpeg.h>

#include "platform/graphics/jpeg_codec.h"

namespace arcon::local_services {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Error SpngError(int code) {
    std::string message = std::string("PNG: ") + spng_strerror(code);
    // Size and limit codes become TooLarge so that an oversized picture can be told from a broken
    // one. Codes not listed here or below end up as Invalid.
    if (code == SPNG_EWIDTH || code == SPNG_EHEIGHT || code == SPNG_EUSER_WIDTH ||
        code == SPNG_EUSER_HEIGHT || code == SPNG_EOVERFLOW || code == SPNG_ECHUNK_LIMITS)
        return Error(ErrorCode::TooLarge, message);
    if (code == SPNG_EMEM) return Error(ErrorCode::Internal, message);
    return Error(ErrorCode::Invalid, message);
}

Error TurboJpegError(tjhandle handle) {
    return Error(ErrorCode::Invalid, std::string("JPEG: ") + tjGetErrorStr2(handle));
}

Result<void> CheckSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return Fail(ErrorCode::Invalid, "picture without pixels");
    // Each side may pass and the product still fail: 16384 x 16384 is 268,435,456 pixels, above
    // the cap of 100,000,000. The 64-bit parameters keep the product from overflowing.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return Fail(ErrorCode::TooLarge, "picture has too many pixels");
    return {};
}

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

Result<GreyPicture> DecodePng(std::span<const uint8_t> bytes) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx) return Fail(ErrorCode::Internal, "PNG: out of memory");
    spng_set_image_limits(ctx.get(), kMaxPictureSide, kMaxPictureSide);
    // Ancillary chunks are not needed; cap their memory so a file of huge text chunks is refused.
    spng_set_chunk_limits(ctx.get(), 16u << 20, 16u << 20);
    if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); rc)
        return std::unexpected(SpngError(rc));
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc) return std::unexpected(SpngError(rc));
    // Bit depth needs no test here, because the RGB8 output format yields 8 bits per channel
    // whatever the file holds.
    if (ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE && ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR)
        return Fail(ErrorCode::Unsupported, "PNG: only RGB and greyscale pictures are accepted");
    if (auto r = CheckSize(ihdr.width, ihdr.height); !r) return std::unexpected(r.error());
    size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size); rc)
        return std::unexpected(SpngError(rc));
    std::vector<uint8_t> rgb(size);
    if (int rc = spng_decode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0); rc)
        return std::unexpected(SpngError(rc));
    GreyPicture out{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        // ITU-R BT.601 luma, in integers.
        unsigned v = 299u * rgb[3 * i] + 587u * rgb[3 * i + 1] + 114u * rgb[3 * i + 2];
        // The weights add up to 1000, so white gives (255000 + 500) / 1000 = 255 and fits a byte.
        // A pixel with three equal channels keeps its value, which lets greyscale files take the
        // same path.
        out.pixels[i] = static_cast<uint8_t>((v + 500) / 1000);
    }
    return out;
}

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};

Result<GreyPicture> DecodeJpeg(std::span<const uint8_t> bytes) {
    std::unique_ptr<void, TjFree> handle(tjInitDecompress());
    if (!handle) return Fail(ErrorCode::Internal, "JPEG: cannot start the decoder");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The library takes the length as unsigned long, which has 32 bits on Windows; a larger size
    // would be cut off in the call.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<unsigned long>::max()))
        return Fail(ErrorCode::TooLarge, "JPEG: file too large");
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return std::unexpected(TurboJpegError(handle.get()));
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return Fail(ErrorCode::Unsupported, "JPEG: CMYK pictures are not accepted");
    if (auto r = CheckSize(width, height); !r) return std::unexpected(r.error());
    GreyPicture out{width, height, {}};
    out.pixels.resize(static_cast<size_t>(width) * height);
    const int flags = graphics::TurboJpegSafeDecodeFlags();
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), out.pixels.data(), width, 0, height,
                      TJPF_GRAY, flags) != 0) {
        // The decoder also reports failure for mere warnings, after which it may have filled the
        // picture. Such a picture is kept if TurboJpegWroteLastRow confirms it, and any other
        // error refuses it.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING)
            return std::unexpected(TurboJpegError(handle.get()));
        if (!graphics::TurboJpegWroteLastRow(handle.get(), bytes, width, height, flags))
            return Fail(ErrorCode::Invalid, "JPEG: the picture data is corrupt");
    }
    return out;
}

}  // namespace

Result<GreyPicture> DecodeGreyPicture(std::span<const uint8_t> bytes) {
    // The length test must come first, since std::equal reads eight bytes from the start of the
    // span without knowing its end.
    if (bytes.size() >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + 8, bytes.begin()))
        return DecodePng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes);
    return Fail(ErrorCode::Invalid, "neither a PNG nor a JPEG file");
}

}  // namespace arcon::local_services
