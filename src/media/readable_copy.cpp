#include "media/readable_copy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/graphics/pixel_buffer.h"
#include "platform/graphics/pixel_copy.h"
#include "platform/graphics/render_texture.h"
#include "platform/graphics/texture.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::media {

using graphics::RenderTexture;
using graphics::Texture;

namespace {

// Bytes of the result per chunk of the parallel copy: large enough that a chunk outweighs handing it to a
// worker.
constexpr size_t kCopyChunkBytes = size_t{3} << 16;

// Level 0 of `source` as RGB into `rgb`: what the blit into a linear render target of the same size, the
// read back into RGBA and the copy without alpha give together, since every step passes colour values
// unchanged (a picture without alpha reads back opaque). One pass, spread over the worker pool.
//
// A result with a block of its own is cut at its huge pages, and each chunk has the system supply its page
// before writing it: a fresh page first written by several threads at once is found and zeroed by each of
// them (measured with chunks of 64 Ki pixels: three times the page faults and five times the system time).
// A page a reused block already has costs nothing there.
void CopyLevel0AsRgb(const Texture& source, uint8_t* rgb) {
    const size_t pixels = static_cast<size_t>(source.width()) * static_cast<size_t>(source.height());
    const size_t bytes = pixels * 3;
    const uint8_t* level0 = source.MipData(0).data();
    const bool rgba = source.format() == graphics::TextureFormat::RGBA32;
    const bool ownBlock = bytes >= graphics::kMappedPixelBytes;
    const size_t chunkBytes = ownBlock ? graphics::kPixelPageBytes : kCopyChunkBytes;
    const int chunks = static_cast<int>((bytes + chunkBytes - 1) / chunkBytes);
    graphics::WorkerPool::Shared().ParallelFor(chunks, 1, [&](int begin, int end) {
        const size_t firstByte = static_cast<size_t>(begin) * chunkBytes;
        const size_t endByte = std::min(bytes, static_cast<size_t>(end) * chunkBytes);
        if (ownBlock) graphics::PopulatePixelBytes(rgb + firstByte, endByte - firstByte);
        // The pixels that start in the chunk's bytes; the last may reach a byte or two into the next.
        const size_t first = (firstByte + 2) / 3;
        const size_t last = (endByte + 2) / 3;
        if (rgba) {
            graphics::CopyRgbaToRgb(level0 + first * 4, rgb + first * 3, last - first);
        } else {
            std::memcpy(rgb + first * 3, level0 + first * 3, (last - first) * 3);
        }
    });
}

}  // namespace

std::shared_ptr<Texture> ReadableCopy(const Texture& source, const ReadableCopyObserver& observer) {
    auto done = [&](int step) {
        if (observer) observer(step);
    };
    const int width = source.width();
    const int height = source.height();

    // The copy's pixels are all written below, so its buffer starts uninitialised rather than cleared: the
    // pages are first touched by the threads of the copy. It is allocated before the texture's own small
    // first buffer, which would have the pixel cache give back a block that can serve it.
    graphics::PixelBuffer pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    auto result = std::make_shared<Texture>(1, 1, graphics::TextureFormat::RGB24, graphics::MipChain::No);
    result->ReplacePixels(width, height, std::move(pixels));
    done(1);

    // The render target keeps its place in the sequence (taken from the pool, active while the copy is
    // read, released), but its pixels are never asked for, so it allocates none: the copy goes straight
    // from the source into the result.
    RenderTexture* target = RenderTexture::GetTemporary(
        width, height, 0, graphics::RenderTextureFormat::Default, graphics::RenderTextureReadWrite::Linear);
    done(2);
    done(3);

    RenderTexture* previous = RenderTexture::active();
    RenderTexture::SetActive(target);
    done(4);

    CopyLevel0AsRgb(source, result->MipData(0).data());
    done(5);

    RenderTexture::SetActive(previous);
    RenderTexture::ReleaseTemporary(target);
    done(6);
    done(7);

    result->Apply();
    done(8);
    return result;
}

}  // namespace arcon::media
