/*
 * Stores a picture as one byte buffer and builds its smaller levels on demand. Pixel writes and
 * ReadPixels touch level 0 only; Apply then marks the chain as out of date, and the next read of a
 * smaller level or of the raw data runs EnsureChain, which rebuilds it. Layout and ReplacePixels
 * leave just level 0 in the buffer, so its length may be less than ChainBytes until then. Offsets
 * are computed from size and format, not stored, so these fields must be set before the buffer is
 * sized.
 */
#include "platform/graphics/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/debug_log.h"
#include "platform/graphics/pixel_copy.h"
#include "platform/graphics/render_texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {

int BytesPerPixel(TextureFormat format) { return format == TextureFormat::RGBA32 ? 4 : 3; }

// For 5 x 3 the sizes are 5 x 3, 2 x 1 and 1 x 1, so the result is 3. Repeated halving gives the
// same sizes as the shifts in MipWidth and MipHeight.
int FullMipCount(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

Texture::Texture(int width, int height, TextureFormat format, MipChain mips, ColorSpace colorSpace)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      format_(format),
      mips_(mips),
      colorSpace_(colorSpace) {
    // A bad size is logged but still gives a usable texture, since the sides were already raised
    // to 1; Reinitialize refuses such a size instead.
    if (width < 1 || height < 1) engine::LogProgrammerError("Texture size below 1 x 1", __FILE__, __LINE__);
    Layout();
}

void Texture::Layout() {
    mipCount_ = mips_ == MipChain::Full ? FullMipCount(width_, height_) : 1;
    // MipOffset(1) is the size of level 0, so no room is set aside for the smaller levels yet.
    data_.assign(MipOffset(1), 0);
    // A texture with a single level has nothing to build and counts as current from the start.
    chainCurrent_ = mipCount_ == 1;
}

std::span<const uint8_t> Texture::GetRawTextureData() const {
    EnsureChain();
    return std::span<const uint8_t>(data_).first(MipOffset(mipCount_));
}

size_t Texture::ChainBytes(int width, int height, TextureFormat format, MipChain mips) {
    size_t bytes = 0;
    const int levels = mips == MipChain::Full ? FullMipCount(width, height) : 1;
    for (int i = 0; i < levels; ++i) {
        bytes += static_cast<size_t>(std::max(1, width >> i)) * static_cast<size_t>(std::max(1, height >> i));
    }
    return bytes * static_cast<size_t>(BytesPerPixel(format));
}

int Texture::MipWidth(int level) const { return std::max(1, width_ >> level); }
int Texture::MipHeight(int level) const { return std::max(1, height_ >> level); }

// Sums the sizes of the levels before this one. Passing the level count gives the length of the
// whole chain: a full 4 x 2 RGBA32 texture has offsets 0, 32 and 40, and ends at 44.
size_t Texture::MipOffset(int level) const {
    size_t offset = 0;
    const size_t bpp = static_cast<size_t>(BytesPerPixel(format_));
    for (int i = 0; i < level; ++i) {
        offset += static_cast<size_t>(MipWidth(i)) * static_cast<size_t>(MipHeight(i)) * bpp;
    }
    return offset;
}

std::span<uint8_t> Texture::MipData(int level) {
    ARCON_FAIL_COND_V(level < 0 || level >= mipCount_, {}, "Mip level out of range");
    // This has to come before the span is taken, because building the chain resizes the buffer and
    // may move it.
    if (level > 0) EnsureChain();
    size_t begin = MipOffset(level);
    return std::span<uint8_t>(data_).subspan(begin, MipOffset(level + 1) - begin);
}

std::span<const uint8_t> Texture::MipData(int level) const {
    ARCON_FAIL_COND_V(level < 0 || level >= mipCount_, {}, "Mip level out of range");
    if (level > 0) EnsureChain();
    size_t begin = MipOffset(level);
    return std::span<const uint8_t>(data_).subspan(begin, MipOffset(level + 1) - begin);
}

std::vector<Color32> Texture::GetPixels32() const {
    ARCON_FAIL_COND_V(!readable_, {}, "Texture is not readable");
    const int bpp = BytesPerPixel(format_);
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    std::vector<Color32> out(count);
    const uint8_t* p = data_.data();
    for (size_t i = 0; i < count; ++i, p += bpp) {
        out[i] = Color32{p[0], p[1], p[2], bpp == 4 ? p[3] : uint8_t{255}};
    }
    return out;
}

std::vector<engine::Color> Texture::GetPixels() const {
    ARCON_FAIL_COND_V(!readable_, {}, "Texture is not readable");
    // Goes through the byte version so that the handling of formats without alpha stays in one
    // place.
    std::vector<Color32> bytes = GetPixels32();
    std::vector<engine::Color> out(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i] =
            engine::Color{bytes[i].r / 255.0f, bytes[i].g / 255.0f, bytes[i].b / 255.0f, bytes[i].a / 255.0f};
    }
    return out;
}

Color32 Texture::GetPixel(int x, int y) const {
    ARCON_FAIL_COND_V(!readable_, {}, "Texture is not readable");
    // Coordinates outside the picture read the nearest edge pixel, whereas SetPixel refuses them.
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const int bpp = BytesPerPixel(format_);
    const uint8_t* p = data_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * bpp;
    return Color32{p[0], p[1], p[2], bpp == 4 ? p[3] : uint8_t{255}};
}

void Texture::SetPixels32(std::span<const Color32> pixels) {
    ARCON_FAIL_COND(!readable_, "Texture is not readable");
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    ARCON_FAIL_COND(pixels.size() != count, "SetPixels32 needs width * height pixels");
    const int bpp = BytesPerPixel(format_);
    uint8_t* p = data_.data();
    for (size_t i = 0; i < count; ++i, p += bpp) {
        p[0] = pixels[i].r;
        p[1] = pixels[i].g;
        p[2] = pixels[i].b;
        if (bpp == 4) p[3] = pixels[i].a;
    }
}

namespace {
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(engine::Clamp01(v) * 255.0f)); }
}  // namespace

void Texture::SetPixels(std::span<const engine::Color> pixels) {
    ARCON_FAIL_COND(!readable_, "Texture is not readable");
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    ARCON_FAIL_COND(pixels.size() != count, "SetPixels needs width * height pixels");
    std::vector<Color32> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] =
            Color32{ToByte(pixels[i].r), ToByte(pixels[i].g), ToByte(pixels[i].b), ToByte(pixels[i].a)};
    }
    SetPixels32(bytes);
}

void Texture::SetPixel(int x, int y, Color32 pixel) {
    ARCON_FAIL_COND(!readable_, "Texture is not readable");
    ARCON_FAIL_COND(x < 0 || y < 0 || x >= width_ || y >= height_, "SetPixel outside the texture");
    const int bpp = BytesPerPixel(format_);
    uint8_t* p = data_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * bpp;
    p[0] = pixel.r;
    p[1] = pixel.g;
    p[2] = pixel.b;
    if (bpp == 4) p[3] = pixel.a;
}

void Texture::ReadPixels(engine::Rect source, int destX, int destY) {
    RenderTexture* target = RenderTexture::active();
    ARCON_FAIL_COND(target == nullptr, "ReadPixels needs an active render target");
    ARCON_FAIL_COND(!readable_, "Texture is not readable");
    // The casts drop fractions toward zero, so a source x of 2.9 starts at column 2.
    int sx = static_cast<int>(source.x);
    int sy = static_cast<int>(source.y);
    int sw = static_cast<int>(source.width);
    int sh = static_cast<int>(source.height);
    // Clip the rectangle to the render target and to the texture.
    const int left = std::max({0, -sx, -destX});
    const int bottom = std::max({0, -sy, -destY});
    // Both starts move by the same amount so that pixels keep their pairing. With sx -3 and destX
    // -5, left is 5: sx becomes 2, destX 0, and the width shrinks by 5.
    sx += left;
    destX += left;
    sw -= left;
    sy += bottom;
    destY += bottom;
    sh -= bottom;
    // Both starts are now at least 0, so only the far edges are left to limit. A start beyond an
    // edge gives a negative size, which the next test catches.
    sw = std::min({sw, target->width() - sx, width_ - destX});
    sh = std::min({sh, target->height() - sy, height_ - destY});
    if (sw <= 0 || sh <= 0) return;
    const int bpp = BytesPerPixel(format_);
    std::span<const uint8_t> rt = target->pixels();
    for (int row = 0; row < sh; ++row) {
        // The target's rows are four bytes per pixel even when the texture's are three, so each
        // side needs its own stride. Both run bottom to top, so no flip is needed.
        const uint8_t* s = rt.data() + (static_cast<size_t>(sy + row) * target->width() + sx) * 4;
        uint8_t* d = data_.data() + (static_cast<size_t>(destY + row) * width_ + destX) * bpp;
        if (bpp == 4) {
            std::memcpy(d, s, static_cast<size_t>(sw) * 4);
        } else {
            CopyRgbaToRgb(s, d, static_cast<size_t>(sw));
        }
    }
}

namespace {

// One level of the chain from the one above it: each pixel the rounded mean of its 2 x 2 block (the last
// row or column repeats where the level above has an odd size).
void DownsampleRows(const uint8_t* src, int pw, int ph, uint8_t* dst, int w, int bpp, int rowBegin,
                    int rowEnd) {
    // Writes only its own rows and reads only the level above, so separate row ranges can run on
    // different threads.
    for (int y = rowBegin; y < rowEnd; ++y) {
        // Sizes are halved rounding down, so the clamp acts only when the level above is a single
        // row, which is then used twice; the columns below work alike.
        const uint8_t* r0 = src + static_cast<size_t>(std::min(2 * y, ph - 1)) * pw * bpp;
        const uint8_t* r1 = src + static_cast<size_t>(std::min(2 * y + 1, ph - 1)) * pw * bpp;
        uint8_t* o = dst + static_cast<size_t>(y) * w * bpp;
        for (int x = 0; x < w; ++x) {
            const size_t x0 = static_cast<size_t>(std::min(2 * x, pw - 1)) * bpp;
            const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, pw - 1)) * bpp;
            for (int ch = 0; ch < bpp; ++ch) {
                // Adding 2 rounds to nearest: 10, 11, 11 and 11 sum to 43 and give 11, where plain
                // division would give 10. The sum is an int, so four bytes cannot overflow it.
                o[static_cast<size_t>(x) * bpp + ch] =
                    static_cast<uint8_t>((r0[x0 + ch] + r0[x1 + ch] + r1[x0 + ch] + r1[x1 + ch] + 2) / 4);
            }
        }
    }
}

// Counted on the level being written: 256 x 256 just reaches it, so a 512 x 512 texture uses the
// pool for level 1 only.
constexpr int kParallelMipPixels = 1 << 16;

}  // namespace

// Does no pixel work itself, so calling it repeatedly between reads costs almost nothing. Dropping
// readability is one-way, as nothing in the class sets the flag again.
void Texture::Apply(MakeNoLongerReadable makeNoLongerReadable) {
    chainCurrent_ = mipCount_ == 1;
    if (makeNoLongerReadable == MakeNoLongerReadable::Yes) readable_ = false;
}

// Changes the buffer even though it is const, so the first read of a smaller level must not
// overlap other use of the same texture.
void Texture::EnsureChain() const {
    if (chainCurrent_) return;
    // Resized before any pointer is taken, as growing may move level 0.
    data_.resize(MipOffset(mipCount_));
    const int bpp = BytesPerPixel(format_);
    // Levels go in order because each one is made from the finished level above it.
    for (int level = 1; level < mipCount_; ++level) {
        const int pw = MipWidth(level - 1);
        const int ph = MipHeight(level - 1);
        const int w = MipWidth(level);
        const int h = MipHeight(level);
        const uint8_t* src = data_.data() + MipOffset(level - 1);
        uint8_t* dst = data_.data() + MipOffset(level);
        if (w * h >= kParallelMipPixels) {
            // ParallelFor returns only when all rows are done, which keeps the captured references
            // valid and the level complete before the next one reads it.
            WorkerPool::Shared().ParallelFor(
                h, 16, [&](int begin, int end) { DownsampleRows(src, pw, ph, dst, w, bpp, begin, end); });
        } else {
            DownsampleRows(src, pw, ph, dst, w, bpp, 0, h);
        }
    }
    chainCurrent_ = true;
}

void Texture::Reinitialize(int width, int height, TextureFormat format, MipChain mips) {
    ARCON_FAIL_COND(width < 1 || height < 1, "Texture size below 1 x 1");
    width_ = width;
    height_ = height;
    format_ = format;
    mips_ = mips;
    // Layout works from the four fields above, so they are stored first. A refused size returns
    // before any of them changes.
    Layout();
}

// Does not look at the readable flag, so the pixels of a non-readable texture can be replaced too.
void Texture::ReplacePixels(int width, int height, PixelBuffer level0) {
    const size_t expected = static_cast<size_t>(width) * static_cast<size_t>(height) *
                            static_cast<size_t>(BytesPerPixel(format_));
    // For a full 4 x 2 RGBA32 chain either 32 bytes (level 0) or 44 (all levels) is accepted. On a
    // mismatch the old picture stays.
    ARCON_FAIL_COND(
        width < 1 || height < 1 ||
            (level0.size() != expected && level0.size() != ChainBytes(width, height, format_, mips_)),
        "ReplacePixels size mismatch");
    width_ = width;
    height_ = height;
    mipCount_ = mips_ == MipChain::Full ? FullMipCount(width_, height_) : 1;
    level0.resize(expected);  // shrinking keeps the buffer, and the room a chain-sized one has for the chain
    data_ = std::move(level0);
    // Smaller levels that came with a chain-sized buffer were cut off above, so they are rebuilt
    // from level 0 and never taken from the caller.
    chainCurrent_ = mipCount_ == 1;
}

}  // namespace arcon::graphics
