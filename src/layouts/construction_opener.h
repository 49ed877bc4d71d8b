#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/task.h"
#include "platform/gallery/headless_gallery_picker.h"

namespace arcon::layouts {

// Loads a construction into a constructor screen in whatever driver runs the engine, the way the headless
// ConstructionLoader does it and on the same steps: over the frames of a task, the pictures are picked
// through the pick controls (answered from the construction by a gallery that stands in front of the
// process's picker while the load runs), links and texts are typed into the element inputs, each element
// is placed, dragged to its position by a touch, and scaled and turned with the two sliders. Meant for a
// freshly built screen.
class ConstructionOpener : public engine::Component {
public:
    // Told how the load ended; an error names the part of the construction that could not be loaded.
    using Done = std::function<void(Result<void>)>;
    // The touch the drags use.
    int fingerId = 0;

    // Starts the load; false, and nothing happens, while another one runs.
    bool Open(ConstructorScreen screen, Construction construction, Done done);
    bool busy() const { return busy_; }

protected:
    void OnDestroyed() override;

private:
    engine::Task Load(ConstructorScreen screen, Construction construction, Done done);
    engine::Task Pick(engine::Handle<ui::Button> button, std::filesystem::path picture, std::string field,
                      std::function<bool()> delivered, Result<void>& out);
    engine::Task Place(ConstructorScreen& screen, ConstructionElement element, std::string field,
                       Result<void>& out);
    engine::Task Slide(engine::Handle<ui::Slider> slider, float value);
    engine::Task PlaceVideo(ConstructorScreen& screen, ConstructionVideo video, Result<void>& out);

    bool busy_ = false;
    std::unique_ptr<gallery::HeadlessGalleryPicker> gallery_;
};

}  // namespace arcon::layouts
