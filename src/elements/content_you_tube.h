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

// The YouTube video element, also used for the sound element: both keep a video link. A pointer-down on
// the element makes it the current YouTube element, without log lines.
class ContentYouTube : public PlacedElement<ContentYouTube> {
public:
    static constexpr LogSwitch kLogSwitch = LogSwitch::No;

    engine::Handle<ui::InputField> urlText;
    std::string youtubeUrl;

    // youtubeUrl = the text of urlText.
    void PostUrlText();

    void OnPointerDown(const ui::PointerEventData& eventData) override;
};

}  // namespace arcon::elements
