#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::ui {

// Where text sits in its rectangle.
enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

// What a text wider than its label does: wrap onto more lines, or keep to one line (the font shrinks
// within limits, then the end gives way to "…"), as control captions always do.
enum class TextOverflow { Wrap, OneLine };

// A text label. With richText on, the text may carry <b>, <i>, <color=...> and <size=...> tags.
class Label : public engine::Component, public IPointerTarget {
public:
    std::string text;
    bool richText = false;
    engine::Color color{0.196f, 0.196f, 0.196f, 1};
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAlignment alignment = TextAlignment::UpperLeft;
    TextOverflow overflow = TextOverflow::Wrap;
    // Labels let the pointer through unless switched on.
    bool raycastTarget = false;

    // The text without its markup when richText is on; the text itself otherwise.
    std::string plainText() const;

    bool AcceptsPointer() const override { return raycastTarget; }
};

}  // namespace arcon::ui
