#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/graphics/pixel_buffer.h"

namespace arcon::graphics {

enum class TextureFormat {
    RGBA32,  // 8 bits per channel, with alpha
    RGB24,   // 8 bits per channel, no alpha
};

enum class MipChain { No, Full };
enum class ColorSpace { sRGB, Linear };
enum class MakeNoLongerReadable { No, Yes };

// One pixel as four bytes.
struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    constexpr bool operator==(const Color32&) const = default;
};

int BytesPerPixel(TextureFormat format);
// Levels of a full chain: the full size, then halving each side (never below 1) down to 1 x 1.
int FullMipCount(int width, int height);

// A picture in memory. Level 0 is the full size; with a mip chain the smaller levels follow it in the same
// buffer, each side halved and rounded down (never below 1), down to 1 x 1. The smaller levels are built
// from level 0 when one of them is first read after a change (Apply, a new size or new pixels), so a picture
// that is only resized, copied or encoded never pays for them. Rows run bottom to top, as the
// screen's y axis does. A texture that is not readable keeps its pixels for blits and resizes, but refuses
// processor reads and writes of single pixels.
class Texture {
public:
    Texture(int width, int height, TextureFormat format = TextureFormat::RGBA32,
            MipChain mips = MipChain::Full, ColorSpace colorSpace = ColorSpace::sRGB);

    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    MipChain mipChain() const { return mips_; }
    int mipmapCount() const { return mipCount_; }
    ColorSpace colorSpace() const { return colorSpace_; }
    bool isReadable() const { return readable_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Bytes of every level of the chain, whether the smaller levels are built yet or not.
    size_t rawDataSize() const { return ChainBytes(width_, height_, format_, mips_); }
    // Every byte of every level (builds the smaller levels first when they are not current).
    std::span<const uint8_t> GetRawTextureData() const;

    // Bytes of every level of a texture of this size, format and chain.
    static size_t ChainBytes(int width, int height, TextureFormat format, MipChain mips);

    int MipWidth(int level) const;
    int MipHeight(int level) const;
    // One level's bytes. Reading a smaller level may build the chain, which can move level 0 in memory: a
    // span of level 0 taken earlier is not to be used after it.
    std::span<uint8_t> MipData(int level);
    std::span<const uint8_t> MipData(int level) const;

    // Level 0 as colour values (0..1) or bytes. Empty (and a log line) when the texture is not readable.
    std::vector<engine::Color> GetPixels() const;
    std::vector<Color32> GetPixels32() const;
    Color32 GetPixel(int x, int y) const;
    // Level 0 from colour values or bytes, width * height of them; refused when not readable or the count
    // is wrong. The smaller levels follow at Apply().
    void SetPixels(std::span<const engine::Color> pixels);
    void SetPixels32(std::span<const Color32> pixels);
    void SetPixel(int x, int y, Color32 pixel);

    // Copies a rectangle of the active render target into level 0 at (destX, destY); the parts outside
    // either side are skipped.
    void ReadPixels(engine::Rect source, int destX, int destY);

    // The smaller levels follow level 0 again (a 2 x 2 box filter), built when first read.
    void Apply(MakeNoLongerReadable makeNoLongerReadable = MakeNoLongerReadable::No);

    // New size, format and chain; the pixels are cleared to transparent black. Name and readable flag stay.
    void Reinitialize(int width, int height, TextureFormat format, MipChain mips);
    void Reinitialize(int width, int height) { Reinitialize(width, height, format_, mips_); }

    // Replaces size and level 0 with a tightly packed buffer of this texture's format (bottom row first),
    // taking the buffer over without a copy; the chain follows the new level 0. The buffer may also be sized
    // for the whole chain (ChainBytes), level 0 first.
    void ReplacePixels(int width, int height, PixelBuffer level0);

    void MarkNonReadable() { readable_ = false; }

private:
    size_t MipOffset(int level) const;
    void Layout();
    // Builds the smaller levels when they do not follow level 0.
    void EnsureChain() const;

    int width_;
    int height_;
    TextureFormat format_;
    MipChain mips_;
    ColorSpace colorSpace_;
    int mipCount_ = 1;
    bool readable_ = true;
    std::string name_;
    // Level 0, followed by the smaller levels once they are built.
    mutable PixelBuffer data_;
    mutable bool chainCurrent_ = true;
};

}  // namespace arcon::graphics
