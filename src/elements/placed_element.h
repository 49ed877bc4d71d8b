#pragma once

#include <cstdint>
#include <vector>

#include "elements/current_element.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/rect_transform.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::elements {

// What the placed elements of the construction area share (single picture, slideshow, YouTube or sound
// link, video file): highlight objects shown while the element is the current one of its kind, an
// animation number, and the metadata position and size the packages read. Each kind has its own current
// element; `kLogSwitch` of the kind says whether a switch writes the two objects' names to the log. What a
// pointer-down does differs by kind, so each kind says it.
template <typename Derived>
class PlacedElement : public engine::Component, public ui::IPointerDownHandler {
public:
    std::vector<engine::Handle<engine::SceneObject>> highlights;
    int32_t ContentAnimation = 0;
    // The position last reported by GetMetadataPosition.
    engine::Vector2 localPosition;

    // The current element of this kind, or none (also once it has been destroyed).
    static Derived* Instance() { return instance_.Get(); }
    // Hides the previous element's highlights and shows this one's.
    static void SetInstance(Derived* value) { SwitchCurrentElement(instance_, value, Derived::kLogSwitch); }

    // The element's anchored position inside its parent; also kept in localPosition.
    engine::Vector2 GetMetadataPosition() {
        localPosition = transform().anchoredPosition;
        return localPosition;
    }
    // The element's local scale.
    engine::Vector3 GetMetadataSize() const { return transform().localScale; }
    void SetAnimation(int32_t m_animation) { ContentAnimation = m_animation; }

protected:
    // Protected members end in _; the naming check takes a static member for a plain variable.
    // NOLINTNEXTLINE(readability-identifier-naming)
    static inline engine::Handle<Derived> instance_;
};

}  // namespace arcon::elements
