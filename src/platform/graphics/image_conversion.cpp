/*
 * Moves pictures between file bytes and textures. Encoding passes level 0 of a readable texture to
 * the PNG or JPEG codec, while decoding picks the codec from the leading bytes and hands the
 * pixels to the texture by move. LoadPictureFile chains the whole path: size check, read, decode
 * to four channels, optional downscale, then readability. Failures travel back as error results,
 * and a failed decode returns before a texture is touched or created.
 */
#include "platform/graphics/image_conversion.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/graphics/bilinear_resize.h"

namespace arcon::graphics {

namespace {

// Both encoders are told this order, which matches the bottom-first rows that decoding delivers,
// so a picture keeps its orientation through a load and a save.
constexpr RowOrder kTextureRows = RowOrder::BottomFirst;

Result<std::vector<uint8_t>> Unreadable(const char* what) {
    return Fail(ErrorCode::Invalid, std::string(what) + ": the texture is not readable");
}

}  // namespace

Result<std::vector<uint8_t>> EncodeToPNG(const Texture& texture, const PngOptions& options) {
    if (!texture.isReadable()) return Unreadable("PNG encoding");
    return EncodePng(texture.MipData(0), texture.width(), texture.height(), BytesPerPixel(texture.format()),
                     kTextureRows, options);
}

Result<std::vector<uint8_t>> EncodeToJPG(const Texture& texture, int quality) {
    if (!texture.isReadable()) return Unreadable("JPEG encoding");
    return EncodeJpeg(texture.MipData(0), texture.width(), texture.height(), BytesPerPixel(texture.format()),
                      kTextureRows, quality);
}

Result<DecodedPicture> DecodePicture(std::span<const uint8_t> file, int channels) {
    if (LooksLikePng(file)) return DecodePng(file, channels);
    if (LooksLikeJpeg(file)) return DecodeJpeg(file, channels);
    return Fail(ErrorCode::Unsupported, "not a PNG or JPEG picture");
}

Result<void> LoadImage(Texture& texture, std::span<const uint8_t> file) {
    // Decoding to the texture's own channel count keeps the new pixels in step with its unchanged
    // format.
    auto picture = DecodePicture(file, BytesPerPixel(texture.format()));
    if (!picture) return std::unexpected(picture.error());
    texture.ReplacePixels(picture->width, picture->height, std::move(picture->pixels));
    return {};
}

Result<std::shared_ptr<Texture>> LoadPictureFile(const std::filesystem::path& path,
                                                 const PictureFileOptions& options) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Fail(ErrorCode::NotFound, "cannot read " + path.string() + ": " + ec.message());
    if (size > kMaxPictureFileBytes)
        return Fail(ErrorCode::TooLarge, "picture file too large: " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(ErrorCode::Io, "cannot open " + path.string());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read, for instance when the file shrank after its size was taken, fails here instead
    // of passing zero-filled tail bytes to the decoder.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return Fail(ErrorCode::Io, "cannot read " + path.string());
    }
    auto picture = DecodePicture(bytes, 4);
    if (!picture) return std::unexpected(picture.error());

    // The 1 x 1 size is a placeholder: ReplacePixels below sets the real one. RGBA32 matches the
    // four channels requested from the decoder.
    auto texture = std::make_shared<Texture>(1, 1, TextureFormat::RGBA32, options.mips, options.colorSpace);
    texture->SetName(options.name);
    texture->ReplacePixels(picture->width, picture->height, std::move(picture->pixels));
    const int larger = std::max(texture->width(), texture->height());
    // With maxSize 1024, a 4000 x 3000 picture gets scale 0.256 and becomes 1024 x 768. A very
    // thin one, 5000 x 1 at maxSize 1000, would round to height 0, which the resize refuses, hence
    // the floor of 1.
    if (options.maxSize > 0 && larger > options.maxSize) {
        const double scale = static_cast<double>(options.maxSize) / larger;
        ResizeBilinear(*texture, std::max(1, static_cast<int>(std::lround(texture->width() * scale))),
                       std::max(1, static_cast<int>(std::lround(texture->height() * scale))));
    }
    if (options.readability == Readability::NotReadable) texture->MarkNonReadable();
    return texture;
}

}  // namespace arcon::graphics
