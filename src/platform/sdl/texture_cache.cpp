/*
 * Makes SDL textures from the engine's own textures and keeps them between frames. Get finds an
 * entry by the texture's address, checks that its source and fingerprint still match, and
 * otherwise expands RGB24 pixels to RGBA and passes them to UploadRgba. EndFrame advances the
 * frame counter that Get stamps on entries, and idle time is measured against that counter. The
 * entries own the SDL textures, and callers get plain pointers to them.
 */
#include "platform/sdl/texture_cache.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/graphics/texture.h"

namespace arcon::sdl {

namespace {
constexpr int kSamples = 64;
}

TexturePtr UploadRgba(SDL_Renderer* renderer, const uint8_t* pixels, int width, int height,
                      graphics::RowOrder order) {
    if (width <= 0 || height <= 0) return nullptr;
    TexturePtr texture(
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height));
    if (!texture) {
        engine::DebugLog::Log(std::string("Texture upload failed: ") + SDL_GetError());
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    if (order == graphics::RowOrder::TopFirst) {
        SDL_UpdateTexture(texture.get(), nullptr, pixels, static_cast<int>(rowBytes));
        return texture;
    }
    // The engine keeps rows bottom first; the renderer wants them top first.
    std::vector<uint8_t> flipped(rowBytes * static_cast<size_t>(height));
    // Output row 0 takes the last source row: with height 3 the source rows are read in the order
    // 2, 1, 0.
    for (int row = 0; row < height; ++row) {
        std::memcpy(flipped.data() + static_cast<size_t>(row) * rowBytes,
                    pixels + static_cast<size_t>(height - 1 - row) * rowBytes, rowBytes);
    }
    SDL_UpdateTexture(texture.get(), nullptr, flipped.data(), static_cast<int>(rowBytes));
    return texture;
}

uint64_t TextureCache::Fingerprint(const graphics::Texture& texture) {
    std::span<const uint8_t> data = texture.MipData(0);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint64_t>(texture.width()));
    mix(static_cast<uint64_t>(texture.height()));
    mix(static_cast<uint64_t>(texture.format()));
    mix(reinterpret_cast<uintptr_t>(data.data()));
    // Sample i sits at size * i / 64, so 6400 bytes are read at 0, 100 and so on up to 6300, and
    // the last byte, 6399, is mixed in after the loop. Empty data is skipped because back() needs
    // an element.
    if (!data.empty()) {
        for (int i = 0; i < kSamples; ++i) {
            size_t at = data.size() * static_cast<size_t>(i) / kSamples;
            mix(data[at]);
        }
        mix(data.back());
    }
    return h;
}

SDL_Texture* TextureCache::Get(const std::shared_ptr<graphics::Texture>& texture) {
    if (!texture || texture->width() <= 0 || texture->height() <= 0) return nullptr;
    const uint64_t fingerprint = Fingerprint(*texture);
    // Creates the entry on first use. The stamp is set before the early return, so a hit also
    // counts as use in EndFrame.
    Entry& entry = entries_[texture.get()];
    entry.lastUsed = frame_;
    // A new texture at the address of a freed one must not reuse the old copy.
    const bool same = !entry.source.expired() && entry.source.lock() == texture;
    // A failed upload leaves entry.texture empty, so the next call tries again even when the
    // fingerprint matches.
    if (same && entry.texture && entry.fingerprint == fingerprint) return entry.texture.get();

    std::span<const uint8_t> level0 = texture->MipData(0);
    const size_t count = static_cast<size_t>(texture->width()) * static_cast<size_t>(texture->height());
    std::vector<uint8_t> rgba;
    const uint8_t* pixels = level0.data();
    // RGB24 has no alpha byte, so each pixel grows from three bytes to four with alpha 255.
    if (texture->format() == graphics::TextureFormat::RGB24) {
        rgba.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            rgba[i * 4] = level0[i * 3];
            rgba[i * 4 + 1] = level0[i * 3 + 1];
            rgba[i * 4 + 2] = level0[i * 3 + 2];
            rgba[i * 4 + 3] = 255;
        }
        pixels = rgba.data();
    }
    entry.source = texture;
    entry.fingerprint = fingerprint;
    entry.texture = UploadRgba(renderer_, pixels, texture->width(), texture->height());
    return entry.texture.get();
}

void TextureCache::EndFrame(int maxIdleFrames) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // lastUsed never runs ahead of frame_, so the unsigned difference cannot wrap. With the
        // default of 300, a copy last used in frame 10 survives frame 310 and goes in frame 311.
        const bool idle = frame_ - it->second.lastUsed > static_cast<uint64_t>(maxIdleFrames);
        if (idle || it->second.source.expired()) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    ++frame_;
}

}  // namespace arcon::sdl
