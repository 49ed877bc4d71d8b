#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::dashboard {

// The longer side of a preview picture, in pixels: the target picture is scaled down to it (never up).
inline constexpr int kPreviewSide = 720;

// The construction of a target as the phone shows it over the print: the content package of the
// metadata (its Base64 text) drawn by the viewer's renderer over the target picture (the encoded file),
// slideshows at their first picture, as a PNG. `contentFile` gives a content picture's encoded file by
// its content-server id; a picture it does not give is drawn as a framed placeholder. Invalid when the
// target picture or the package cannot be read.
Result<std::string> PreviewPng(std::string_view targetPicture, std::string_view metadataBase64,
                               const std::function<Result<std::string>(int32_t)>& contentFile);

}  // namespace arcon::dashboard
