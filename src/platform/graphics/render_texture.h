#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace arcon::graphics {

class Texture;

// The engine's default colour render format: 8 bits per channel with alpha.
enum class RenderTextureFormat { Default, ARGB32 };
// How colour values are read and written: Default follows the project's colour space, which is the
// gamma space (values pass unchanged); Linear never converts; sRGB would convert on a linear project.
enum class RenderTextureReadWrite { Default, Linear, sRGB };

// A render target held on the processor: RGBA bytes, bottom row first. Temporary targets come from a pool
// and go back to it; one target (or none, the screen) is active at a time, and reading pixels reads it.
class RenderTexture {
public:
    RenderTexture(int width, int height, int depthBits = 0,
                  RenderTextureFormat format = RenderTextureFormat::Default,
                  RenderTextureReadWrite readWrite = RenderTextureReadWrite::Default);
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depthBits_; }
    RenderTextureFormat format() const { return format_; }
    RenderTextureReadWrite readWrite() const { return readWrite_; }
    // The pixel buffer, allocated (transparent black) when first asked for: a target that is only made
    // active and released costs no memory.
    std::span<uint8_t> pixels();
    std::span<const uint8_t> pixels() const;
    // Bytes the target holds now (0 until its pixels are first asked for).
    size_t heldBytes() const { return pixels_.size(); }

    // A target of this size and settings from the pool, or a new one; its pixels are unspecified.
    static RenderTexture* GetTemporary(int width, int height, int depthBits = 0,
                                       RenderTextureFormat format = RenderTextureFormat::Default,
                                       RenderTextureReadWrite readWrite = RenderTextureReadWrite::Default);
    // Returns a temporary target to the pool. Releasing one that is not out of the pool is refused.
    static void ReleaseTemporary(RenderTexture* target);
    // Temporary targets handed out and not released.
    static int TemporariesInUse();
    // Frees the pooled targets that nobody holds.
    static void ReleaseUnusedTemporaries();

    static RenderTexture* active();
    static void SetActive(RenderTexture* target);

private:
    int width_;
    int height_;
    int depthBits_;
    RenderTextureFormat format_;
    RenderTextureReadWrite readWrite_;
    mutable std::vector<uint8_t> pixels_;
};

// Draws the whole of `source` over the whole of `destination`, resampled bilinearly when the sizes differ.
// A texture without alpha draws opaque. Works on textures that are not readable.
void Blit(const Texture& source, RenderTexture& destination);

}  // namespace arcon::graphics
