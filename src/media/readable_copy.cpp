#include "media/readable_copy.h"

#include "platform/graphics/pixel_copy.h"
#include "platform/graphics/render_texture.h"
#include "platform/graphics/texture.h"

namespace arcon::media {

using graphics::RenderTexture;
using graphics::Texture;

std::shared_ptr<Texture> ReadableCopy(const Texture& source, const ReadableCopyObserver& observer) {
    auto done = [&](int step) {
        if (observer) observer(step);
    };
    const int width = source.width();
    const int height = source.height();

    auto result =
        std::make_shared<Texture>(width, height, graphics::TextureFormat::RGB24, graphics::MipChain::No);
    done(1);

    RenderTexture* target = RenderTexture::GetTemporary(
        width, height, 0, graphics::RenderTextureFormat::Default, graphics::RenderTextureReadWrite::Linear);
    done(2);

    graphics::Blit(source, *target);
    done(3);

    RenderTexture* previous = RenderTexture::active();
    RenderTexture::SetActive(target);
    done(4);

    Texture intermediate(width, height, graphics::TextureFormat::RGBA32, graphics::MipChain::Full);
    intermediate.ReadPixels(
        engine::Rect{0, 0, static_cast<float>(target->width()), static_cast<float>(target->height())}, 0, 0);
    intermediate.Apply();
    done(5);

    RenderTexture::SetActive(previous);
    RenderTexture::ReleaseTemporary(target);
    done(6);

    graphics::CopyRgbaToRgb(intermediate.MipData(0).data(), result->MipData(0).data(),
                            static_cast<size_t>(width) * static_cast<size_t>(height));
    done(7);

    result->Apply();
    done(8);
    return result;
}

}  // namespace arcon::media
