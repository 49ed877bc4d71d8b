#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elements/placed_element.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/input_field.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::elements {

// The single-picture element: its link, its animation number, and the current single picture whose
// highlight objects are shown. A pointer-down on the element makes it current.
class ContentSingleImage : public PlacedElement<ContentSingleImage> {
public:
    static constexpr LogSwitch kLogSwitch = LogSwitch::Yes;

    engine::Handle<ui::InputField> urlText;
    std::string linkUrl;

    void PostUrlText();

    void OnPointerDown(const ui::PointerEventData& eventData) override;
};

}  // namespace arcon::elements
