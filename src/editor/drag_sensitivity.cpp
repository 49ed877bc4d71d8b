/*
 * Converts a percentage of the screen width to a whole number and stores it as the event system's
 * drag threshold.
 */
#include "editor/drag_sensitivity.h"

#include <cmath>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/ui/event_system.h"

namespace arcon::editor {

void DragSensitivity::Setup() {
    engine::SceneObject* object = engine().Find(ui::EventSystem::kObjectName);
    ui::EventSystem* events = object ? object->GetComponent<ui::EventSystem>() : nullptr;
    ARCON_FAIL_COND(events == nullptr, "No event system on the screen to set the drag threshold of.");
    // Rounding up keeps a small positive share from becoming 0: 1.5 percent of 1080 is 16.2,
    // stored as 17.
    events->dragThreshold =
        static_cast<int>(std::ceil(screenPercent / 100.0f * static_cast<float>(engine::Screen::width())));
}

}  // namespace arcon::editor
