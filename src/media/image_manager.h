#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics/texture.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::elements {
class ContentSlideShow;
}

namespace arcon::media {

// The first-generation gallery picking: the target picture, the single content picture and the slideshow
// pictures, kept for publishing; also the target name input and the status line that publishing writes.
class ImageManager : public engine::Component {
public:
    static inline engine::Handle<ImageManager> instance;

    engine::Handle<ui::Image> targetContainer;
    engine::Handle<ui::Image> contentContainer;
    // Publishing takes the target name from this label.
    engine::Handle<ui::Label> nameText;
    engine::Handle<ui::InputField> nameInput;
    // The status line.
    engine::Handle<ui::Label> errorText;
    std::string targetName;
    std::string path;
    std::shared_ptr<graphics::Texture> savedTargetImage;
    std::shared_ptr<graphics::Texture> savedContentImage;
    // In pick order; only grows.
    std::vector<std::shared_ptr<graphics::Texture>> savedSlideShowContentImage;
    engine::Handle<elements::ContentSlideShow> slideShowContent;
    // Preview displays, one per slide.
    std::vector<engine::Handle<ui::Image>> slideDisplay;
    gallery::MediaPickCallback callback;
    gallery::Permission permission = gallery::Permission::Refused;

    // mode true: the target picture; false: the single content picture.
    void GetTargetImage(bool mode);
    // A slideshow picture, previewed on `image`.
    void GetTargetImageSlide(const engine::Handle<ui::Image>& image);

    // "Target" followed by a random number from 100 to 999.
    static std::string FallbackTargetName();

protected:
    void Setup() override;

private:
    void DeliverTarget(bool mode, const std::string& picked);
    void DeliverSlide(const engine::Handle<ui::Image>& image, const std::string& picked);
};

}  // namespace arcon::media
