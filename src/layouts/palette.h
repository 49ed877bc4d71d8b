#pragma once

#include <string>

#include "layouts/constructor_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/scroll_view.h"

namespace arcon::layouts {

// Shows at each end of the palette whether more buttons lie beyond it: the arrow and the fade of an end
// show while the row can still scroll that way.
class PaletteEnds : public engine::Component {
public:
    engine::Handle<ui::ScrollView> view;
    engine::Handle<engine::SceneObject> before;
    engine::Handle<engine::SceneObject> after;

    void Refresh();

protected:
    void Update() override { Refresh(); }
};

// The caption of an element kind on its palette button.
std::string PaletteCaption(ElementKind kind);

// The palette: a row of one button per element kind and one for the video element ("Palette" + the
// kind's file name: "Palettevk", ..., "Palettevideo"), which place the element. It scrolls with a drag
// and with the wheel (either direction of the wheel moves it sideways), and its ends show when more
// buttons lie beyond them.
engine::SceneObject* BuildPalette(engine::SceneObject& parent, ConstructorScreen screen,
                                  engine::Vector2 offset, engine::Vector2 size);

}  // namespace arcon::layouts
