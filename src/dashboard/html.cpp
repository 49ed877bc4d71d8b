/*
 * Turns values into text for the pages, with no state between calls: one function replaces markup
 * characters one by one, the other spaces out digits.
 */
#include "dashboard/html.h"

namespace arcon::dashboard {

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Grouped(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets a separator where 6 and where 3 remain, so
        // 1, 234 and 567 stand apart.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202f";
        out += digits[i];
    }
    return value < 0 ? "−" + out : out;
}

}  // namespace arcon::dashboard
