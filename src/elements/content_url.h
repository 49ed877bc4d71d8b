#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::elements {

// The link buttons (social networks, tickets, theatre), the text element and the decorative items: a link
// and a text taken from their inputs, and the position last reported.
class ContentUrl : public engine::Component {
public:
    engine::Handle<ui::InputField> inputField;
    // Kept for the screen layouts; nothing reads it.
    engine::Handle<ContentUrl> instance;
    std::string url;
    std::string text;
    engine::Handle<ui::InputField> inputTextField;
    engine::Handle<ui::Label> textField;

    engine::Vector2 GetMetadataPosition();
    // url = the text of inputField.
    void PostUrlLink();
    // text = the text of inputTextField, which textField then shows.
    void PostText();

    engine::Vector2 localPosition() const { return localPosition_; }

private:
    engine::Vector2 localPosition_;
};

}  // namespace arcon::elements
