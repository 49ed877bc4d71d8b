#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/png_codec.h"
#include "platform/graphics/texture.h"

namespace arcon::graphics {

// PNG of the texture's full-size level: 24-bit RGB for an RGB24 texture, 32-bit RGBA for RGBA32. The texture
// must be readable.
Result<std::vector<uint8_t>> EncodeToPNG(const Texture& texture, const PngOptions& options = {});
// JPEG of the texture's full-size level; alpha is dropped. The texture must be readable.
Result<std::vector<uint8_t>> EncodeToJPG(const Texture& texture, int quality = kDefaultJpegQuality);

// Decodes PNG or JPEG file bytes into 8-bit pixels with 3 or 4 channels, bottom row first.
Result<DecodedPicture> DecodePicture(std::span<const uint8_t> file, int channels);

// Replaces the texture's size and pixels (its format, chain, name and colour space stay) with the picture
// in the file bytes. On bytes that are no picture, or a picture over the limits, the texture is unchanged
// and the error says why.
Result<void> LoadImage(Texture& texture, std::span<const uint8_t> file);

enum class Readability { Readable, NotReadable };

struct PictureFileOptions {
    // Larger side in pixels; a larger picture is scaled down to it keeping its aspect. 0 or below: no limit.
    int maxSize = -1;
    Readability readability = Readability::Readable;
    MipChain mips = MipChain::Full;
    ColorSpace colorSpace = ColorSpace::sRGB;
    std::string name;
};

// Files larger than this are refused before they are read.
inline constexpr uintmax_t kMaxPictureFileBytes = 256u << 20;

// Loads a PNG or JPEG file into a new RGBA32 texture.
Result<std::shared_ptr<Texture>> LoadPictureFile(const std::filesystem::path& path,
                                                 const PictureFileOptions& options = {});

}  // namespace arcon::graphics
