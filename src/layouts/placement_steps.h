#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "platform/engine/math.h"
#include "platform/ui/slider.h"

namespace arcon::layouts {

// The steps of loading a construction into a constructor screen that do not depend on how frames are run:
// where a drag goes, what a slider must be moved through, and the checks that each step took effect. The
// headless loader and the driver-neutral opener both follow them.

// Frames a pick may stay open before the gallery counts as not answering.
inline constexpr int kMaxPickFrames = 30;
// A drag first leaves the threshold of the event system behind, so that it moves even to a spot nearby.
inline constexpr engine::Vector2 kDragLead{60, 0};

// A point as "[x,y]", for messages.
std::string PointText(engine::Vector2 p);
// The same angle in [0, 360).
float NormalisedDegrees(float degrees);

// Where the pointer goes down and lets go (screen pixels) to move the element from where it stands to the
// anchored position. The element is left where it was.
struct DragPath {
    engine::Vector2 from;
    engine::Vector2 to;
};
DragPath DragPathTo(engine::SceneObject& element, engine::Vector2 anchoredPosition);

// The slider tells its listeners only of a change: the value to move it to first, as a hand would, when it
// already stands at the wanted value.
std::optional<float> SliderDetour(const ui::Slider& slider, float value);

// After the drag: the element is at the position and is the one the sliders act on.
Result<void> CheckDragged(const ElementTemplate& t, const ConstructionElement& element,
                          const std::string& field);
// After the sliders: the element has the scale and the rotation.
Result<void> CheckScaledAndTurned(const ElementTemplate& t, const ConstructionElement& element,
                                  const std::string& field);

}  // namespace arcon::layouts
