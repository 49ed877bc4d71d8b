#pragma once

#include <filesystem>
#include <vector>

#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "platform/engine/component.h"

namespace arcon::layouts {

// The files behind the pictures of a constructor screen: the textures the image manager keeps do not say
// where they came from, and saving the construction needs it. It sits beside the image manager.
class PickedPictures : public engine::Component {
public:
    std::filesystem::path targetPicture;
    std::filesystem::path singlePicture;
    // In pick order, as the image manager keeps the slides.
    std::vector<std::filesystem::path> slides;

    // The pictures of a construction that has just been loaded.
    void Remember(const Construction& construction);
};

// The screen's record, made when it has none. The screen must have its image manager.
PickedPictures& PicturesOf(ConstructorScreen& screen);

}  // namespace arcon::layouts
