#pragma once

#include "editor/pinch_zoom_scroll_view.h"

namespace arcon::editor {

// A zoomable scroll view without a selection: every two-finger pinch and every wheel movement zoom it.
class PinchableScrollRect : public PinchZoomScrollView {};

}  // namespace arcon::editor
