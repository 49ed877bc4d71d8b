#pragma once

#include <functional>
#include <memory>

namespace arcon::graphics {
class Texture;
}

namespace arcon::media {

// Told the number of each step of ReadableCopy once it is done (1 to 8), so that a caller can write its
// status between them.
using ReadableCopyObserver = std::function<void(int step)>;

// A readable 24-bit RGB copy of any texture, readable or not, at its size and without mip levels: the
// pixels a graphics processor would give through a temporary render target with linear read/write, a blit,
// a read back into RGBA and a copy without alpha, made in one pass. The temporary target is taken from the
// pool and active while the copy is made; the render target that was active before is active again
// afterwards.
std::shared_ptr<graphics::Texture> ReadableCopy(const graphics::Texture& source,
                                                const ReadableCopyObserver& observer = {});

}  // namespace arcon::media
