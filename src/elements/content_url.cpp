/*
 * Copies the position, the link and the text into the element only when called, so stored values
 * can lag behind the inputs.
 */
#include "elements/content_url.h"

#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

engine::Vector2 ContentUrl::GetMetadataPosition() {
    localPosition_ = transform().anchoredPosition;
    return localPosition_;
}

void ContentUrl::PostUrlLink() {
    ARCON_FAIL_COND(inputField == nullptr, "The link element has no link input.");
    url = inputField->text();
}

void ContentUrl::PostText() {
    ARCON_FAIL_COND(inputTextField == nullptr, "The text element has no text input.");
    text = inputTextField->text();
    // The label is optional; the text is stored either way.
    if (textField) textField->text = inputTextField->text();
}

}  // namespace arcon::elements
