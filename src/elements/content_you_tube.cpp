/*
 * Stores the typed video link when PostUrlText is called, and makes a pressed element the current
 * one of its kind through SetInstance.
 */
#include "elements/content_you_tube.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

void ContentYouTube::PostUrlText() {
    ARCON_FAIL_COND(urlText == nullptr, "The video element has no link input.");
    youtubeUrl = urlText->text();
}

void ContentYouTube::OnPointerDown(const ui::PointerEventData& /*eventData*/) { SetInstance(this); }

}  // namespace arcon::elements
