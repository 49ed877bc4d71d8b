#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/gallery/gallery_picker.h"
#include "platform/graphics/texture.h"

namespace arcon::media {

// The steps both managers share when they pick from the gallery.

enum class PickMedia { Image, Video };

// Opens a pick with the fixed title and type of its media unless the picker is busy (then nothing at all
// happens, not even a log line). Returns the picker's answer, or none when no pick was opened.
std::optional<gallery::Permission> OpenPick(PickMedia media, gallery::MediaPickCallback delivery);

// The start of every delivery: logs "Image path: " and the path, and says whether there is a path to go on
// with.
bool BeginDelivery(const std::optional<std::string>& path);

// Loads the picked picture at full size with mip levels in the sRGB space; logs
// "Couldn't load texture from " and the path when that gives none.
std::shared_ptr<graphics::Texture> LoadPickedPicture(const std::string& path,
                                                     graphics::Readability readability);

}  // namespace arcon::media
