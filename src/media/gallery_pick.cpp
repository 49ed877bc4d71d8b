/*
 * Opens a gallery pick with the title and MIME type for its media, checks the path that comes
 * back, and loads it as a texture.
 */
#include "media/gallery_pick.h"

#include "media/new_image_manager.h"
#include "platform/engine/debug_log.h"

namespace arcon::media {

std::optional<gallery::Permission> OpenPick(PickMedia media, gallery::MediaPickCallback delivery) {
    gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
    ARCON_FAIL_COND_V(picker == nullptr, std::nullopt, "No gallery picker is installed");
    // The callback is dropped without being called, and the empty result tells callers to leave
    // their stored permission as it was.
    if (picker->IsMediaPickerBusy()) return std::nullopt;
    if (media == PickMedia::Image) {
        return picker->GetImageFromGallery(std::move(delivery), kPickImageTitle, kPickImageMime,
                                           kNoSizeLimit);
    }
    return picker->GetVideoFromGallery(std::move(delivery), kPickVideoTitle, kPickVideoMime);
}

bool BeginDelivery(const std::optional<std::string>& path) {
    // A missing path is logged as an empty one; both return false, so callers dereference the
    // optional only after true.
    engine::DebugLog::Log("Image path: " + path.value_or(""));
    return path.has_value() && !path->empty();
}

std::shared_ptr<graphics::Texture> LoadPickedPicture(const std::string& path,
                                                     graphics::Readability readability) {
    gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
    std::shared_ptr<graphics::Texture> texture;
    // Without a picker the texture stays null and ends in the same log line as a failed load.
    if (picker != nullptr) {
        texture = picker->LoadImageAtPath(path, kNoSizeLimit, readability, gallery::GenerateMipmaps::Yes,
                                          gallery::LinearColorSpace::No);
    }
    if (texture == nullptr) engine::DebugLog::Log("Couldn't load texture from " + path);
    return texture;
}

}  // namespace arcon::media
