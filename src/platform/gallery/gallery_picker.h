#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"

namespace arcon::gallery {

// The answer to a pick request about the gallery read permission. Refused is the zero value.
enum class Permission { Refused = 0, Granted = 1, ShouldAsk = 2 };

// Called once a pick is over with the chosen file's path, or none when the user cancelled.
using MediaPickCallback = std::function<void(std::optional<std::string> path)>;

enum class GenerateMipmaps { No, Yes };
enum class LinearColorSpace { No, Yes };

// The phone's gallery as the managers use it. A pick asks for the read permission itself; when it is not
// granted the delivery never runs. When it is, the delivery runs exactly once, later, on the engine's thread,
// with the path or none (an empty path counts as none).
class GalleryPicker {
public:
    virtual ~GalleryPicker() = default;

    // True while a pick is open.
    virtual bool IsMediaPickerBusy() const = 0;
    // maxSize -1: no limit.
    virtual Permission GetImageFromGallery(MediaPickCallback callback, std::string title, std::string mime,
                                           int maxSize) = 0;
    virtual Permission GetVideoFromGallery(MediaPickCallback callback, std::string title,
                                           std::string mime) = 0;
    // The picture at the path as a texture, or none when it cannot be loaded. maxSize -1: full size.
    virtual std::shared_ptr<graphics::Texture> LoadImageAtPath(const std::string& path, int maxSize,
                                                               graphics::Readability readability,
                                                               GenerateMipmaps mipmaps,
                                                               LinearColorSpace linearColorSpace) = 0;

    // The picker of this process (the headless one in tests and on the command line, the desktop browser in
    // the studio); none until a driver installs one.
    static GalleryPicker* Current();
    // Installs a picker and returns the one it replaces; the caller keeps ownership.
    static GalleryPicker* Install(GalleryPicker* picker);
};

}  // namespace arcon::gallery
