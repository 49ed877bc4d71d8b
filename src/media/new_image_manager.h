#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elements/video_source.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics/sprite.h"
#include "platform/graphics/texture.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/video/video_player.h"

namespace arcon::media {

inline constexpr const char* kPickImageTitle = "Выберите изображение";
inline constexpr const char* kPickImageMime = "image/";
inline constexpr const char* kPickVideoTitle = "Выберите видео";
inline constexpr const char* kPickVideoMime = "video/*";
// Pictures are picked and loaded at full size.
inline constexpr int kNoSizeLimit = -1;

// The second-generation gallery picking: a picked picture shown on an image display, added to the current
// slideshow or kept; a picked video played. Also the picture reduction and sprite helpers the publish
// pipelines use, which need no manager.
class NewImageManager : public elements::VideoSource {
public:
    static inline engine::Handle<NewImageManager> instance;

    std::string targetName;
    std::string path;
    std::shared_ptr<graphics::Texture> lasSavedTexture;
    std::shared_ptr<graphics::Sprite> lastSavedSprite;
    // Shows the URL of a picked video.
    engine::Handle<ui::Label> errorText;
    gallery::MediaPickCallback callback;
    // The answer to the last pick request.
    gallery::Permission permission = gallery::Permission::Refused;

    // Each opens a pick unless the picker is busy, and returns what the request holds when the call returns:
    // none until the picker answers, which is always later.
    std::shared_ptr<graphics::Texture> GetAndApplySpriteFromGallery(engine::Handle<ui::Image> image);
    void ApplySpriteToImage(engine::Handle<ui::Image> image);
    // Appends the picked picture to the slideshow that is current now.
    void GetAndApplySpritesFromGallery();
    // The delivery gives the player "file:/" + the path and starts it, and shows that URL on errorText.
    std::optional<std::string> GetVideoFromGallery(engine::Handle<video::VideoPlayer> vp) override;
    std::optional<std::string> GetVideoFromGallery();
    std::shared_ptr<graphics::Texture> GetTextureFromGallery();
    std::shared_ptr<graphics::Texture> GetSpriteFromGallery();

    // Raw data above 1,900,000 bytes (compared as megabytes in single precision, as the limit was set).
    static bool AboveReductionLimit(size_t rawDataBytes);
    // Above the limit: ScaleTexture(1024) in place, then ScaleTexture(512) if still above it.
    static void ReducePictureSize(graphics::Texture& texture);
    // What ReducePictureSize makes of a copy of `source` (name, format, chain, colour space and readable
    // flag kept), without copying the full-size pixels first: the first reduction reads the source straight
    // into the copy's buffer. A picture within the limit is copied as it is.
    static std::shared_ptr<graphics::Texture> ReducedCopy(const graphics::Texture& source);
    // Resizes in place by the integer factor max(w / targetside, h / targetside); a factor below 1 counts as
    // 1, which resamples the picture at its own size. A targetside below 1 is refused with a log line.
    static void ScaleTexture(graphics::Texture& source, int32_t targetside);
    // A sprite over the whole texture, pivot at the centre, 100 pixels per unit; none for none.
    static std::shared_ptr<graphics::Sprite> LoadSpriteFromTexture(
        std::shared_ptr<graphics::Texture> texture);
    // One sprite per texture, in order; none entries are skipped.
    static std::vector<std::shared_ptr<graphics::Sprite>> LoadSpriteFromTexture(
        const std::vector<std::shared_ptr<graphics::Texture>>& textures);

protected:
    void Setup() override;
};

}  // namespace arcon::media
