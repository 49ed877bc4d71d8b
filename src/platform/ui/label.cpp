/*
 * Strips markup by scanning left to right: a bracket pair that IsTag accepts is skipped, and
 * everything else is copied byte by byte.
 */
#include "platform/ui/label.h"

#include <array>
#include <string_view>

namespace arcon::ui {

namespace {

// Tag names the markup knows; anything else between angle brackets is text.
constexpr std::array<std::string_view, 4> kTags = {"b", "i", "color", "size"};

bool IsTag(std::string_view inside) {
    if (!inside.empty() && inside.front() == '/') inside.remove_prefix(1);
    // Without '=', end is npos and substr takes the whole rest, so "/color" and "color=red" both
    // come down to "color".
    size_t end = inside.find('=');
    std::string_view name = inside.substr(0, end);
    for (auto tag : kTags) {
        if (name == tag) return end != std::string_view::npos || inside.size() == name.size();
    }
    return false;
}

}  // namespace

std::string Label::plainText() const {
    if (!richText) return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            size_t close = text.find('>', i + 1);
            // An unclosed or unknown '<' is kept as text, and the scan resumes just after it, so
            // "a<<b>c" gives "a<c".
            if (close != std::string::npos && IsTag(std::string_view(text).substr(i + 1, close - i - 1))) {
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace arcon::ui
