/*
 * Converts between raw 8-bit pixels and JPEG bytes through TurboJPEG. Both directions validate
 * their arguments, open a handle for the one call and turn library failures into error results.
 * Decoding reads the header first, so that the size limits apply before the pixel memory is
 * allocated, and then decodes bottom row first. When that ends in a warning, a second, reduced
 * decode on the same handle decides whether the picture is kept.
 */
#include "platform/graphics/jpeg_codec.h"

#include <algorithm>
#include <memory>
#include <string>

#include <turbojpeg.h>

#include "platform/graphics/picture_limits.h"

namespace arcon::graphics {

namespace {

// Lets unique_ptr close a compressor or decompressor on every return path.
struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// The compressor allocates its output with TurboJPEG's own allocator, so it must go back through
// tjFree, not delete.
struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// TurboJPEG's errors, mapped onto ours: a fatal error on input bytes is bad input, anything else is ours.
Error TurboJpegError(void* handle, const char* what, ErrorCode fatalCode) {
    // The message is copied into the Error because callers destroy the handle as they return.
    const char* text = tjGetErrorStr2(handle);
    return Error(fatalCode, std::string(what) + ": " + (text != nullptr ? text : "unknown error"));
}

}  // namespace

bool TurboJpegWroteLastRow(void* handle, std::span<const uint8_t> file, int width, int height, int flags) {
    // Rounded up as TurboJPEG rounds its scaled sizes, so the 1/8 scale fits exactly: 4000 x 3000
    // gives 500 x 375, or 750,000 bytes of RGBA, and a width of 17 gives 3.
    const int w = (width + 7) / 8;
    const int h = (height + 7) / 8;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // The return code is ignored, since a repeat of the warning is expected and the buffer holds
    // the answer. Clearing the bottom-up flag puts the last decoded row at the end of the buffer.
    tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), rgba.data(), w, 0, h,
                  TJPF_RGBA, flags & ~TJFLAG_BOTTOMUP);
    const uint8_t* last = rgba.data() + static_cast<size_t>(h - 1) * static_cast<size_t>(w) * 4;
    for (int x = 0; x < w; ++x) {
        // Written pixels have alpha 255; a row the decoder never reached still has the vector's
        // zeros.
        if (last[4 * x + 3] != 255) return false;
    }
    return true;
}

int TurboJpegSafeDecodeFlags() {
#ifdef TJFLAG_LIMITSCANS
    return TJFLAG_LIMITSCANS;
#else
    return 0;
#endif
}

bool LooksLikeJpeg(std::span<const uint8_t> file) {
    // The start-of-image marker ff d8, then the ff that opens the next marker. The length test
    // comes first, so empty or tiny input is simply not a JPEG.
    return file.size() >= 3 && file[0] == 0xff && file[1] == 0xd8 && file[2] == 0xff;
}

Result<std::vector<uint8_t>> EncodeJpeg(std::span<const uint8_t> pixels, int width, int height, int channels,
                                        RowOrder order, int quality) {
    if (width < 1 || height < 1 || (channels != 3 && channels != 4)) {
        return Fail(ErrorCode::Invalid, "JPEG encoding needs a size of at least 1 x 1 and 3 or 4 channels");
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Checked here because tjCompress2 gets only a pointer and would read past a short span.
    // Surplus bytes are ignored.
    if (pixels.size() < stride * static_cast<size_t>(height)) {
        return Fail(ErrorCode::Invalid, "JPEG encoding: fewer pixels than the size needs");
    }
    TjHandle handle(tjInitCompress());
    if (!handle) return Fail(ErrorCode::Internal, "JPEG encoder could not start");
    // A null buffer with size 0 makes TurboJPEG allocate the output itself.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int flags = order == RowOrder::BottomFirst ? TJFLAG_BOTTOMUP : 0;
    const int rc = tjCompress2(handle.get(), pixels.data(), width, static_cast<int>(stride), height,
                               channels == 4 ? TJPF_RGBA : TJPF_RGB, &buffer, &size, TJSAMP_420,
                               std::clamp(quality, 1, 100), flags);
    // Ownership is taken before rc is checked, so a buffer left by a failed compression is freed
    // too.
    std::unique_ptr<unsigned char, TjBufferDeleter> owned(buffer);
    if (rc != 0) return std::unexpected(TurboJpegError(handle.get(), "JPEG encoding", ErrorCode::Internal));
    return std::vector<uint8_t>(buffer, buffer + size);
}

Result<DecodedPicture> DecodeJpeg(std::span<const uint8_t> file, int channels) {
    if (channels != 3 && channels != 4)
        return Fail(ErrorCode::Invalid, "JPEG decoding gives 3 or 4 channels");
    if (!LooksLikeJpeg(file)) return Fail(ErrorCode::Invalid, "not a JPEG file");
    TjHandle handle(tjInitDecompress());
    if (!handle) return Fail(ErrorCode::Internal, "JPEG decoder could not start");
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), file.data(), static_cast<unsigned long>(file.size()), &width,
                            &height, &subsampling, &colorspace) != 0) {
        return std::unexpected(TurboJpegError(handle.get(), "JPEG decoding", ErrorCode::Invalid));
    }
    if (width < 1 || height < 1)
        return Fail(ErrorCode::Invalid, "JPEG decoding: no picture size in the header");
    if (static_cast<uint32_t>(width) > kMaxPictureSide || static_cast<uint32_t>(height) > kMaxPictureSide) {
        return Fail(ErrorCode::TooLarge,
                    "JPEG picture wider or taller than " + std::to_string(kMaxPictureSide) + " pixels");
    }
    // The side limit alone is not enough: 16384 x 16384 passes it but has 268,435,456 pixels. The
    // product is taken in 64 bits so that it cannot overflow.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels) {
        return Fail(ErrorCode::TooLarge,
                    "JPEG picture over " + std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels");
    }
    DecodedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) *
                          static_cast<size_t>(channels));
    // Kept without the bottom-up flag so that the check after a warning decodes under the same
    // scan limit.
    const int flags = TurboJpegSafeDecodeFlags();
    const int rc = tjDecompress2(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                                 picture.pixels.data(), width, 0, height,
                                 channels == 4 ? TJPF_RGBA : TJPF_RGB, flags | TJFLAG_BOTTOMUP);
    // A warning (a truncated file, stray bytes) still gives a whole picture, unless a fatal error hid
    // behind it and left rows unwritten.
    if (rc != 0) {
        // The error code has to be read before TurboJpegWroteLastRow, whose decode on this handle
        // can replace it.
        if (tjGetErrorCode(handle.get()) == TJERR_FATAL)
            return std::unexpected(TurboJpegError(handle.get(), "JPEG decoding", ErrorCode::Invalid));
        if (!TurboJpegWroteLastRow(handle.get(), file, width, height, flags))
            return Fail(ErrorCode::Invalid, "JPEG decoding: the picture data is corrupt");
    }
    return picture;
}

}  // namespace arcon::graphics
