/*
 * Runs gallery picks for pictures and videos, and shrinks large textures and wraps them in
 * sprites. A pick creates a shared record that its callback also holds, so the record outlives the
 * call; the callback fills it and updates the display, slideshow or player. The static helpers
 * keep no state: the reduction measures raw bytes, derives a size from an integer factor and
 * resamples, at most twice. The pick callbacks use the sprite helper too, relying on it to pass a
 * null texture through.
 */
#include "media/new_image_manager.h"

#include <algorithm>

#include "elements/content_slide_show.h"
#include "media/gallery_pick.h"
#include "platform/engine/debug_log.h"
#include "platform/graphics/bilinear_resize.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::media {

namespace {

constexpr float kReductionLimitMegabytes = 1.9f;
constexpr int32_t kFirstReductionSide = 1024;
constexpr int32_t kSecondReductionSide = 512;

// What one pick request keeps from its call for its delivery.
struct PickRecord {
    engine::Handle<NewImageManager> manager;
    engine::Handle<ui::Image> image;
    engine::Handle<video::VideoPlayer> player;
    engine::Handle<elements::ContentSlideShow> slideShow;
    std::shared_ptr<graphics::Texture> texture;
    // Empty until a video is delivered; GetVideoFromGallery tests this to tell whether it has a
    // URL to return.
    std::string clip;
};

void Show(const engine::Handle<ui::Image>& image, std::shared_ptr<graphics::Sprite> sprite) {
    if (image) image->sprite = std::move(sprite);
}

}  // namespace

void NewImageManager::Setup() { instance = this; }

std::shared_ptr<graphics::Texture> NewImageManager::GetAndApplySpriteFromGallery(
    engine::Handle<ui::Image> image) {
    auto record = std::make_shared<PickRecord>();
    record->manager = this;
    record->image = std::move(image);
    auto opened = OpenPick(PickMedia::Image, [record](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        record->texture = LoadPickedPicture(*picked, graphics::Readability::Readable);
        // A failed load gives a null sprite, which is still assigned, so the display loses the
        // picture it had.
        Show(record->image, LoadSpriteFromTexture(record->texture));
    });
    if (opened) permission = *opened;
    return record->texture;
}

void NewImageManager::ApplySpriteToImage(engine::Handle<ui::Image> image) {
    (void)GetAndApplySpriteFromGallery(std::move(image));
}

void NewImageManager::GetAndApplySpritesFromGallery() {
    auto record = std::make_shared<PickRecord>();
    record->manager = this;
    // Taken at the call, so a change of the current slideshow while the picker is open does not
    // redirect the picture.
    record->slideShow = elements::ContentSlideShow::Instance();
    auto opened = OpenPick(PickMedia::Image, [record](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        record->texture = LoadPickedPicture(*picked, graphics::Readability::Readable);
        // A failed load still takes its turn in the slideshow, as an empty picture.
        if (record->slideShow)
            record->slideShow->spriteList.push_back(LoadSpriteFromTexture(record->texture));
    });
    if (opened) permission = *opened;
}

std::optional<std::string> NewImageManager::GetVideoFromGallery(engine::Handle<video::VideoPlayer> vp) {
    auto record = std::make_shared<PickRecord>();
    record->manager = this;
    record->player = vp;
    const bool withPlayer = vp != nullptr;
    auto opened = OpenPick(PickMedia::Video, [record, withPlayer](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        // The path as the picker gave it: an absolute one gives two slashes after the colon.
        record->clip = "file:/" + *picked;
        // The player is optional: without one the URL is still recorded and written to errorText,
        // which the overload without arguments relies on.
        if (withPlayer && record->player) {
            record->player->SetUrl(record->clip);
            record->player->Play();
        }
        if (NewImageManager* manager = record->manager.Get(); manager && manager->errorText) {
            manager->errorText->text = record->clip;
        }
    });
    if (opened) permission = *opened;
    // A delivered clip has at least its prefix, so empty can only mean that nothing was delivered
    // yet.
    if (record->clip.empty()) return std::nullopt;
    return record->clip;
}

std::optional<std::string> NewImageManager::GetVideoFromGallery() { return GetVideoFromGallery(nullptr); }

std::shared_ptr<graphics::Texture> NewImageManager::GetTextureFromGallery() {
    auto record = std::make_shared<PickRecord>();
    record->manager = this;
    auto opened = OpenPick(PickMedia::Image, [record](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        record->texture = LoadPickedPicture(*picked, graphics::Readability::Readable);
    });
    if (opened) permission = *opened;
    return record->texture;
}

// The result is a texture; LoadSpriteFromTexture makes a sprite of it.
std::shared_ptr<graphics::Texture> NewImageManager::GetSpriteFromGallery() { return GetTextureFromGallery(); }

bool NewImageManager::AboveReductionLimit(size_t rawDataBytes) {
    // The comparison is strict, so exactly 1,900,000 bytes still counts as within the limit.
    return static_cast<float>(rawDataBytes) / 1000000.0f > kReductionLimitMegabytes;
}

// For example, 4000 by 3000 in RGB without mip levels is 36,000,000 bytes. The first pass divides
// by 3 to 1333 by 1000, or 3,999,000 bytes, which is still above the limit; the second divides by
// 2 to 666 by 500, or 999,000 bytes.
void NewImageManager::ReducePictureSize(graphics::Texture& texture) {
    if (!AboveReductionLimit(texture.rawDataSize())) return;
    ScaleTexture(texture, kFirstReductionSide);
    if (AboveReductionLimit(texture.rawDataSize())) ScaleTexture(texture, kSecondReductionSide);
}

namespace {

struct Size {
    int width;
    int height;
};

// The target side is a divisor, not a ceiling: integer division rounds the factor down, so the
// longer side can end above it. At 1024, a 5000 by 3 picture gets the factor 4 and becomes 1250 by
// 1. Using one factor for both sides keeps the proportions, apart from truncation and the
// one-pixel minimum.
Size ScaledSize(int w, int h, int32_t targetside) {
    // Both sides under targetside give a factor of 0; it counts as 1, so nothing is divided by zero.
    const int factor = std::max({w / targetside, h / targetside, 1});
    // A side far shorter than the other would truncate to 0; a picture keeps at least one pixel a side.
    return {std::max(1, static_cast<int>(static_cast<float>(w) / static_cast<float>(factor))),
            std::max(1, static_cast<int>(static_cast<float>(h) / static_cast<float>(factor)))};
}

}  // namespace

void NewImageManager::ScaleTexture(graphics::Texture& source, int32_t targetside) {
    // Checked before ScaledSize, which divides by this value.
    ARCON_FAIL_COND(targetside < 1, "ScaleTexture needs a target side of at least 1");
    const Size size = ScaledSize(source.width(), source.height(), targetside);
    graphics::ResizeBilinear(source, size.width, size.height, graphics::ResizeThreads::Workers);
}

// Has to stay in step with ReducePictureSize: the same limit, sides and order of passes, or the
// two would give different pictures for one source.
std::shared_ptr<graphics::Texture> NewImageManager::ReducedCopy(const graphics::Texture& source) {
    if (!AboveReductionLimit(source.rawDataSize())) return std::make_shared<graphics::Texture>(source);
    const Size size = ScaledSize(source.width(), source.height(), kFirstReductionSide);
    // Starts at 1 by 1 because ReplacePixels below supplies the real size and buffer; a full-size
    // start would cost the memory this method is there to save.
    auto copy =
        std::make_shared<graphics::Texture>(1, 1, source.format(), source.mipChain(), source.colorSpace());
    copy->SetName(source.name());
    // Sized for level 0 alone, which is all that the resize below writes.
    graphics::PixelBuffer pixels(
        graphics::Texture::ChainBytes(size.width, size.height, source.format(), graphics::MipChain::No));
    graphics::ResizeBilinearPixels(source.MipData(0).data(), source.width(), source.height(),
                                   graphics::BytesPerPixel(source.format()), pixels.data(), size.width,
                                   size.height, &graphics::WorkerPool::Shared());
    copy->ReplacePixels(size.width, size.height, std::move(pixels));
    // The new texture does not inherit this flag, so it is carried over from the source by hand.
    if (!source.isReadable()) copy->MarkNonReadable();
    // Works on the already reduced pixels, as the second pass of ReducePictureSize does.
    if (AboveReductionLimit(copy->rawDataSize())) ScaleTexture(*copy, kSecondReductionSide);
    return copy;
}

std::shared_ptr<graphics::Sprite> NewImageManager::LoadSpriteFromTexture(
    std::shared_ptr<graphics::Texture> texture) {
    if (texture == nullptr) return nullptr;
    // The size is read before the texture is moved into Create, since the pointer is empty after
    // the move.
    const engine::Rect whole{0, 0, static_cast<float>(texture->width()),
                             static_cast<float>(texture->height())};
    return graphics::Sprite::Create(std::move(texture), whole, engine::Vector2{0.5f, 0.5f},
                                    graphics::kDefaultPixelsPerUnit);
}

std::vector<std::shared_ptr<graphics::Sprite>> NewImageManager::LoadSpriteFromTexture(
    const std::vector<std::shared_ptr<graphics::Texture>>& textures) {
    std::vector<std::shared_ptr<graphics::Sprite>> sprites;
    for (const auto& texture : textures) {
        // Skipping shifts later entries: of three textures with a null in the middle, the second
        // sprite belongs to the third texture, so indices of the two lists need not match.
        if (texture != nullptr) sprites.push_back(LoadSpriteFromTexture(texture));
    }
    return sprites;
}

}  // namespace arcon::media
