/*
 * Copies a construction's picture paths into the component beside the image manager, and finds or
 * creates that component.
 */
#include "layouts/picked_pictures.h"

namespace arcon::layouts {

void PickedPictures::Remember(const Construction& construction) {
    targetPicture = construction.targetPicture;
    // No single picture is stored as an empty path.
    singlePicture = construction.singlePicture.value_or(std::filesystem::path());
    slides = construction.slides;
}

PickedPictures& PicturesOf(ConstructorScreen& screen) {
    engine::SceneObject& managers = screen.imageManager->gameObject();
    if (PickedPictures* p = managers.GetComponent<PickedPictures>()) return *p;
    return *managers.AddComponent<PickedPictures>();
}

}  // namespace arcon::layouts
