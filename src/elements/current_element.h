#pragma once

#include <string>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"

namespace arcon::elements {

enum class LogSwitch { No, Yes };

// Shows or hides each highlight object in list order; highlights that no longer exist are skipped.
void SetHighlightsActive(const std::vector<engine::Handle<engine::SceneObject>>& highlights, bool active);

// The switch of the current element of one kind: the previous element (a destroyed one counts as none)
// hides its highlights, the new one becomes current and shows its highlights. With LogSwitch::Yes the
// names of both screen objects are logged, the previous one before it is hidden.
template <typename T>
void SwitchCurrentElement(engine::Handle<T>& current, T* next, LogSwitch log) {
    if (T* previous = current.Get()) {
        if (log == LogSwitch::Yes) engine::DebugLog::Log(previous->gameObject().name());
        SetHighlightsActive(previous->highlights, false);
    }
    current = next;
    if (next == nullptr) return;
    if (log == LogSwitch::Yes) engine::DebugLog::Log(next->gameObject().name());
    SetHighlightsActive(next->highlights, true);
}

}  // namespace arcon::elements
