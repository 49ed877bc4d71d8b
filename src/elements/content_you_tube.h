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

// The YouTube video element, also used for the sound element: both keep a video link. A pointer-down on
// the element makes it the current YouTube element, without log lines.
class ContentYouTube : public engine::Component, public ui::IPointerDownHandler {
public:
    engine::Handle<ui::InputField> urlText;
    std::vector<engine::Handle<engine::SceneObject>> highlights;
    int32_t ContentAnimation = 0;
    std::string youtubeUrl;
    engine::Vector2 localPosition;

    static ContentYouTube* Instance();
    static void SetInstance(ContentYouTube* value);

    engine::Vector2 GetMetadataPosition();
    engine::Vector3 GetMetadataSize() const;
    // youtubeUrl = the text of urlText.
    void PostUrlText();
    void SetAnimation(int32_t m_animation);

    void OnPointerDown(const ui::PointerEventData& eventData) override;

private:
    static engine::Handle<ContentYouTube> instance_;
};

}  // namespace arcon::elements
