/*
 * Stores the typed link when PostUrlText is called, and makes a pressed element the current single
 * picture through SetInstance, which also moves the highlights.
 */
#include "elements/content_single_image.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

void ContentSingleImage::PostUrlText() {
    ARCON_FAIL_COND(urlText == nullptr, "The single picture has no link input.");
    linkUrl = urlText->text();
}

void ContentSingleImage::OnPointerDown(const ui::PointerEventData& /*eventData*/) {
    engine::DebugLog::Log("Mouse");
    SetInstance(this);
}

}  // namespace arcon::elements
