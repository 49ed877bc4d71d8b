#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/headless/headless_driver.h"

namespace arcon::layouts {

// Loads a construction into a built constructor screen the way a user does it, frame by frame: the
// pictures are picked through the gallery picker with the pick controls, links and texts are typed into
// the element inputs (whose end of edit posts them), each element is placed, dragged to its position, and
// scaled and turned with the two sliders.
class ConstructionLoader {
public:
    ConstructionLoader(headless::HeadlessDriver& driver, ConstructorScreen& screen,
                       gallery::HeadlessGalleryPicker& picker)
        : driver_(driver), screen_(screen), picker_(picker) {}

    // An error names the part of the construction that could not be loaded.
    Result<void> Load(const Construction& construction);

private:
    Result<void> Pick(ui::Button* button, const std::filesystem::path& picture, const std::string& field,
                      const std::function<bool()>& delivered);
    Result<void> PlaceElement(const ConstructionElement& element, const std::string& field);
    void DragTo(engine::Vector2 from, engine::Vector2 to);
    void Slide(ui::Slider& slider, float value);

    headless::HeadlessDriver& driver_;
    ConstructorScreen& screen_;
    gallery::HeadlessGalleryPicker& picker_;
};

// Presses the publish control and runs frames until the publish has ended, waiting on the network between
// frames. False when it is still running after `limit` of wall-clock time.
bool RunPublish(headless::HeadlessDriver& driver, ConstructorScreen& screen,
                std::chrono::milliseconds limit = std::chrono::minutes(15));

}  // namespace arcon::layouts
