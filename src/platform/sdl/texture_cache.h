#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <SDL.h>

#include "platform/graphics/png_codec.h"
#include "platform/sdl/sdl_handles.h"

namespace arcon::graphics {
class Texture;
}

namespace arcon::sdl {

// The renderer's copies of engine textures. A texture is uploaded once and used again while its size,
// buffer and a sample of its pixels stay the same; a copy unused for a while, or whose texture is gone,
// is freed.
class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer) : renderer_(renderer) {}

    // The renderer's copy of the texture (rows top first), or none when it cannot be made.
    SDL_Texture* Get(const std::shared_ptr<graphics::Texture>& texture);
    // Frees the copies not asked for in the last `maxIdleFrames` frames; call once a frame.
    void EndFrame(int maxIdleFrames = 300);
    int size() const { return static_cast<int>(entries_.size()); }

    // A cheap fingerprint of the pixels: the size, the buffer and a spread of sampled bytes.
    static uint64_t Fingerprint(const graphics::Texture& texture);

private:
    struct Entry {
        std::weak_ptr<graphics::Texture> source;
        TexturePtr texture;
        uint64_t fingerprint = 0;
        uint64_t lastUsed = 0;
    };

    SDL_Renderer* renderer_;
    std::unordered_map<const graphics::Texture*, Entry> entries_;
    uint64_t frame_ = 0;
};

// Uploads RGBA bytes as a static texture; none on failure (a log line).
TexturePtr UploadRgba(SDL_Renderer* renderer, const uint8_t* pixels, int width, int height,
                      graphics::RowOrder order = graphics::RowOrder::BottomFirst);

}  // namespace arcon::sdl
