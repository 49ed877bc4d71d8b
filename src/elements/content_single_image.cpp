#include "elements/content_single_image.h"

#include "elements/current_element.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/rect_transform.h"

namespace arcon::elements {

engine::Handle<ContentSingleImage> ContentSingleImage::instance_;

ContentSingleImage* ContentSingleImage::Instance() { return instance_.Get(); }

void ContentSingleImage::SetInstance(ContentSingleImage* value) {
    SwitchCurrentElement(instance_, value, LogSwitch::Yes);
}

engine::Vector2 ContentSingleImage::GetMetadataPosition() {
    localPosition = transform().anchoredPosition;
    return localPosition;
}

engine::Vector3 ContentSingleImage::GetMetadataSize() const { return transform().localScale; }

void ContentSingleImage::PostUrlText() {
    ARCON_FAIL_COND(urlText == nullptr, "The single picture has no link input.");
    linkUrl = urlText->text();
}

void ContentSingleImage::SetAnimation(int32_t m_animation) { ContentAnimation = m_animation; }

void ContentSingleImage::OnPointerDown(const ui::PointerEventData& /*eventData*/) {
    engine::DebugLog::Log("Mouse");
    SetInstance(this);
}

}  // namespace arcon::elements
