#pragma once

#include <string>
#include <string_view>

#include "layouts/element_kind.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/video/video_player.h"

namespace arcon::layouts {

// How an element template looks in the construction area: the colour of its hit area and the caption
// on it. Picture elements keep a white hit area, since it shows their picture untinted.
struct ElementLook {
    engine::Color background = engine::Color::White();
    std::string_view caption;
    engine::Color captionColor = engine::Color::White();
};

const ElementLook& LookOf(ElementKind kind);

// The largest font size, from `largest` down to `smallest`, at which the text wrapped at word breaks is
// expected to fit a box of `width` by `height`; an estimate from the average glyph width of the font.
int FittingFontSize(std::string_view text, ui::FontStyle style, float width, float height, int largest,
                    int smallest);

// Keeps an element's face current: the caption shows only while the picture display has no picture, the
// video player plays nothing and the text label is empty, and the text label's font shrinks so that long
// texts stay inside the box.
class ElementFace : public engine::Component {
public:
    static constexpr int kLargestTextSize = 32;
    static constexpr int kSmallestTextSize = 8;

    engine::Handle<ui::Label> caption;
    engine::Handle<ui::Image> picture;
    engine::Handle<ui::Label> text;
    engine::Handle<video::VideoPlayer> video;

    void Update() override;

private:
    std::string fittedText_;
    bool fitted_ = false;
};

}  // namespace arcon::layouts
