/*
 * Hands out temporary render targets from one shared pool, remembers which target is active and
 * draws textures into targets. GetTemporary moves a target from the free list to the in-use list
 * and ReleaseTemporary moves it back, so a target is owned by one list at a time while callers
 * hold plain pointers. Blit fills a target through pixels(), and Texture::ReadPixels later copies
 * from whichever target SetActive chose. The pool takes no lock, so its callers have to keep to
 * one thread at a time.
 */
#include "platform/graphics/render_texture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/engine/debug_log.h"
#include "platform/graphics/bilinear_resize.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {

namespace {

// Pooled targets nobody holds are kept up to this many bytes, so that a publish of a large picture does
// not keep its render target's memory for the rest of the session.
constexpr size_t kMaxPooledBytes = 64u << 20;

struct Pool {
    std::vector<std::unique_ptr<RenderTexture>> free;
    std::vector<std::unique_ptr<RenderTexture>> inUse;
    // Not an owner: null stands for the screen, and SetActive stores the pointer without checking
    // that it belongs to the pool.
    RenderTexture* active = nullptr;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

size_t Bytes(const RenderTexture& t) { return t.heldBytes(); }

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits, RenderTextureFormat format,
                             RenderTextureReadWrite readWrite)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      depthBits_(depthBits),
      format_(format),
      readWrite_(readWrite) {}

std::span<uint8_t> RenderTexture::pixels() {
    // Four bytes per pixel whatever the format, so 640 x 480 takes 1,228,800 bytes. The sides are
    // widened before multiplying so that the product is not computed in int.
    if (pixels_.empty()) pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
    return pixels_;
}

std::span<const uint8_t> RenderTexture::pixels() const {
    // Reading a target that was never drawn to allocates as well, so that readers get zeros for
    // the full size and not an empty span.
    if (pixels_.empty()) pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
    return pixels_;
}

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits, RenderTextureFormat format,
                                           RenderTextureReadWrite readWrite) {
    Pool& pool = ThePool();
    // All five settings must match exactly; a larger free target is not cut down to serve a
    // smaller request.
    auto it = std::find_if(pool.free.begin(), pool.free.end(), [&](const std::unique_ptr<RenderTexture>& t) {
        return t->width() == width && t->height() == height && t->depth() == depthBits &&
               t->format() == format && t->readWrite() == readWrite;
    });
    std::unique_ptr<RenderTexture> target;
    if (it != pool.free.end()) {
        target = std::move(*it);
        pool.free.erase(it);
    } else {
        target = std::make_unique<RenderTexture>(width, height, depthBits, format, readWrite);
    }
    pool.inUse.push_back(std::move(target));
    // The pointer survives later growth of the list, because the vector moves the unique_ptrs and
    // not the targets they own.
    return pool.inUse.back().get();
}

void RenderTexture::ReleaseTemporary(RenderTexture* target) {
    Pool& pool = ThePool();
    // Only addresses are compared, so an unknown pointer is never dereferenced; null matches
    // nothing and is refused too.
    auto it = std::find_if(pool.inUse.begin(), pool.inUse.end(),
                           [&](const std::unique_ptr<RenderTexture>& t) { return t.get() == target; });
    ARCON_FAIL_COND(it == pool.inUse.end(), "ReleaseTemporary of a target that is not a held temporary");
    // Without this, ReadPixels could go on reading a target that is pooled, handed to another
    // caller or already freed.
    if (pool.active == target) pool.active = nullptr;
    std::unique_ptr<RenderTexture> owned = std::move(*it);
    pool.inUse.erase(it);
    size_t pooled = 0;
    for (const auto& t : pool.free) pooled += Bytes(*t);
    // A 4096 x 4096 target holds exactly the 64 MiB limit and fits only if the free ones hold no
    // bytes. One that does not fit is destroyed when `owned` goes out of scope.
    if (pooled + Bytes(*owned) <= kMaxPooledBytes) pool.free.push_back(std::move(owned));
}

int RenderTexture::TemporariesInUse() { return static_cast<int>(ThePool().inUse.size()); }

void RenderTexture::ReleaseUnusedTemporaries() { ThePool().free.clear(); }

RenderTexture* RenderTexture::active() { return ThePool().active; }

void RenderTexture::SetActive(RenderTexture* target) { ThePool().active = target; }

void Blit(const Texture& source, RenderTexture& destination) {
    const int bpp = BytesPerPixel(source.format());
    // Level 0 can be read without building the smaller levels, so a blit never starts that work.
    std::span<const uint8_t> level0 = source.MipData(0);
    std::span<uint8_t> out = destination.pixels();
    // The project works in gamma space: colour values pass unchanged whatever the target's read/write mode.
    if (source.width() == destination.width() && source.height() == destination.height()) {
        const size_t count = static_cast<size_t>(source.width()) * static_cast<size_t>(source.height());
        if (bpp == 4) {
            std::memcpy(out.data(), level0.data(), count * 4);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            out[i * 4 + 0] = level0[i * 3 + 0];
            out[i * 4 + 1] = level0[i * 3 + 1];
            out[i * 4 + 2] = level0[i * 3 + 2];
            out[i * 4 + 3] = 255;
        }
        return;
    }
    if (bpp == 4) {
        ResizeBilinearPixels(level0.data(), source.width(), source.height(), 4, out.data(),
                             destination.width(), destination.height(), &WorkerPool::Shared());
        return;
    }
    // The resizer writes as many channels as it reads, so a three-channel picture goes through a
    // scratch buffer before it is widened to RGBA.
    std::vector<uint8_t> rgb(static_cast<size_t>(destination.width()) * destination.height() * 3);
    ResizeBilinearPixels(level0.data(), source.width(), source.height(), 3, rgb.data(), destination.width(),
                         destination.height(), &WorkerPool::Shared());
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        out[i * 4 + 0] = rgb[i * 3 + 0];
        out[i * 4 + 1] = rgb[i * 3 + 1];
        out[i * 4 + 2] = rgb[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
}

}  // namespace arcon::graphics
