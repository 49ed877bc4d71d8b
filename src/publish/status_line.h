#pragma once

#include <string>
#include <string_view>

#include "platform/ui/binding.h"

namespace arcon::publish {

// Writes a text to the status line (the errorText label of the first-generation image manager) and tells
// the listeners, which see every text even when several are set within one frame.
class StatusLine {
public:
    // Every text written through Set, in order.
    static ui::Binding<const std::string&>& listeners();
    static void Set(const std::string& text);
    // The label's text, or the empty text when there is no status line.
    static std::string Current();
};

}  // namespace arcon::publish
