/*
 * Applies one visibility state to a list of highlight objects, for the switch of the current
 * element.
 */
#include "elements/current_element.h"

namespace arcon::elements {

void SetHighlightsActive(const std::vector<engine::Handle<engine::SceneObject>>& highlights, bool active) {
    for (const auto& highlight : highlights) {
        if (engine::SceneObject* object = highlight.Get()) object->SetActive(active);
    }
}

}  // namespace arcon::elements
