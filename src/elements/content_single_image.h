#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/input_field.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::elements {

// The single-picture element: its link, its animation number, and the current single picture whose
// highlight objects are shown. A pointer-down on the element makes it current.
class ContentSingleImage : public engine::Component, public ui::IPointerDownHandler {
public:
    engine::Handle<ui::InputField> urlText;
    std::vector<engine::Handle<engine::SceneObject>> highlights;
    int32_t ContentAnimation = 0;
    std::string linkUrl;
    engine::Vector2 localPosition;

    // The current single picture, or none (also once it has been destroyed).
    static ContentSingleImage* Instance();
    // Makes the element current, logging the names of the previous and the new element's objects.
    static void SetInstance(ContentSingleImage* value);

    // The element's anchored position inside its parent; also kept in localPosition.
    engine::Vector2 GetMetadataPosition();
    // The element's local scale.
    engine::Vector3 GetMetadataSize() const;
    void PostUrlText();
    void SetAnimation(int32_t m_animation);

    void OnPointerDown(const ui::PointerEventData& eventData) override;

private:
    static engine::Handle<ContentSingleImage> instance_;
};

}  // namespace arcon::elements
