/*
 * Turns gallery picks into pictures that are both shown on the screen and kept as textures for
 * publishing. Each request hands the picker a callback that reaches the manager through a handle,
 * tested again at delivery because the answer comes after the call has returned. The delivery
 * loads the texture, wraps it in a sprite, stores the texture and updates the displays. A target
 * picture also settles the target name, while slides accumulate in pick order.
 */
#include "media/image_manager.h"

#include "content/new_content_constructor.h"
#include "elements/content_slide_show.h"
#include "media/gallery_pick.h"
#include "media/new_image_manager.h"
#include "platform/engine/random.h"

namespace arcon::media {

namespace {

void ShowKeepingAspect(const engine::Handle<ui::Image>& image, std::shared_ptr<graphics::Sprite> sprite) {
    if (!image) return;
    image->sprite = std::move(sprite);
    image->preserveAspect = true;
}

}  // namespace

std::string ImageManager::FallbackTargetName() {
    return "Target" + std::to_string(engine::Random::Range(100, 1000));
}

void ImageManager::Setup() {
    instance = this;
    // Fills the input only; targetName is assigned in DeliverTarget.
    if (nameInput) nameInput->SetText(FallbackTargetName());
}

void ImageManager::GetTargetImage(bool mode) {
    engine::Handle<ImageManager> self(this);
    auto opened = OpenPick(PickMedia::Image, [self, mode](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        if (ImageManager* manager = self.Get()) manager->DeliverTarget(mode, *picked);
    });
    // When no pick was opened, the answer to the earlier request stays in place.
    if (opened) permission = *opened;
}

void ImageManager::GetTargetImageSlide(const engine::Handle<ui::Image>& image) {
    engine::Handle<ImageManager> self(this);
    auto opened = OpenPick(PickMedia::Image, [self, image](std::optional<std::string> picked) {
        if (!BeginDelivery(picked)) return;
        if (ImageManager* manager = self.Get()) manager->DeliverSlide(image, *picked);
    });
    if (opened) permission = *opened;
}

void ImageManager::DeliverTarget(bool mode, const std::string& picked) {
    std::shared_ptr<graphics::Texture> texture = LoadPickedPicture(picked, graphics::Readability::Readable);
    // Returning before any assignment keeps the previous picture, its display and the name after a
    // failed load.
    if (texture == nullptr) return;
    std::shared_ptr<graphics::Sprite> sprite = NewImageManager::LoadSpriteFromTexture(texture);
    if (!mode) {
        savedContentImage = texture;
        ShowKeepingAspect(contentContainer, sprite);
        return;
    }
    savedTargetImage = texture;
    ShowKeepingAspect(targetContainer, sprite);
    // The texture's name replaces the input's text even when it is empty, including the
    // placeholder from Setup. The steps below then try the sprite's name and finally a new
    // fallback, reading the input back each time, so targetName takes what the input really holds.
    if (nameInput) nameInput->SetText(texture->name());
    // A new target may run the staged status display again.
    if (content::NewContentConstructor* constructor = content::NewContentConstructor::instance.Get()) {
        constructor->deceptionDone = false;
    }
    if (!nameInput) return;
    if (nameInput->text().empty() && sprite) nameInput->SetText(sprite->name());
    if (nameInput->text().empty()) nameInput->SetText(FallbackTargetName());
    if (!nameInput->text().empty()) targetName = nameInput->text();
}

void ImageManager::DeliverSlide(const engine::Handle<ui::Image>& image, const std::string& picked) {
    // Marked not readable: publishing copies it through ReadableCopy before encoding.
    std::shared_ptr<graphics::Texture> texture =
        LoadPickedPicture(picked, graphics::Readability::NotReadable);
    if (texture == nullptr) return;
    std::shared_ptr<graphics::Sprite> sprite = NewImageManager::LoadSpriteFromTexture(texture);
    if (elements::ContentSlideShow* slideShow = slideShowContent.Get()) {
        // The first picked picture replaces whatever pictures the slideshow had from its template.
        if (savedSlideShowContentImage.empty()) slideShow->spriteList.clear();
        slideShow->spriteList.push_back(sprite);
        // Only the displays that exist preview a slide; the slides beyond them go unpreviewed.
        const size_t shown = std::min(slideShow->spriteList.size(), slideDisplay.size());
        // Redrawn from the first slide on each pick, as clearing the list shifts the positions.
        // With 5 slides and 3 displays, slides 0 to 2 are shown.
        for (size_t i = 0; i < shown; ++i) {
            if (slideDisplay[i]) slideDisplay[i]->sprite = slideShow->spriteList[i];
        }
    }
    // Must follow the emptiness test above: stored earlier, the first pick would no longer count
    // as first and the template's pictures would stay.
    savedSlideShowContentImage.push_back(texture);
    ShowKeepingAspect(image, sprite);
}

}  // namespace arcon::media
