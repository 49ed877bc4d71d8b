#pragma once

#include "editor/pinch_zoom_scroll_view.h"

namespace arcon::editor {

// The construction area: a zoomable scroll view that zooms only while selected. A one-finger touch that
// begins on its own collider selects it, one that begins on another collider deselects it, one that hits
// nothing leaves the selection; so of several such views on a screen only the one touched last zooms.
class ArElementMovement : public PinchZoomScrollView {
public:
    bool selected = false;

    // Casts the camera ray through the first touch against the colliders of the scene.
    void TryToSelect();

protected:
    void Update() override;
    bool ZoomAllowed() const override { return selected; }
};

}  // namespace arcon::editor
