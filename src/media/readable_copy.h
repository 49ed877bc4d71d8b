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

// A readable 24-bit RGB copy of any texture, readable or not, at its size and without mip levels. It goes
// the way a graphics processor would: a temporary render target with linear read/write, a blit, a read of
// the render target into an intermediate RGBA texture, then a copy without alpha. The render target that
// was active before is active again afterwards.
std::shared_ptr<graphics::Texture> ReadableCopy(const graphics::Texture& source,
                                                const ReadableCopyObserver& observer = {});

}  // namespace arcon::media
