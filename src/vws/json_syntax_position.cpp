/*
 * Finds the place where a text stops being JSON and words a byte offset as line and column.
 * Scanner makes one forward pass, builds no values and remembers just its position and the
 * containers still open. Its helpers return false with the position left at or near the offending
 * byte, and Run hands that position out as the answer.
 */
#include "vws/json_syntax_position.h"

#include <vector>

#include <fmt/core.h>

namespace arcon::vws {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    std::optional<size_t> Run() {
        // Containers still open: '{' or '['. Kept here rather than on the call stack, so that deep nesting
        // cannot overflow it.
        std::vector<char> open;
        // Each turn of this loop reads one value or opens one container; the inner loop then
        // decides whether another value has to follow.
        while (true) {
            // A value is expected.
            SkipSpace();
            // Empty text, or text that ends where a value is due, is reported at its very end.
            if (i_ >= t_.size()) return i_;
            char c = t_[i_];
            if (c == '{' || c == '[') {
                ++i_;
                SkipSpace();
                // An empty container is a finished value and goes straight on to the inner loop.
                // It is handled here because a closing bracket is not accepted where a value or
                // key is expected.
                if (i_ < t_.size() && t_[i_] == (c == '{' ? '}' : ']')) {
                    ++i_;
                } else {
                    open.push_back(c);
                    // In an object the key and colon are consumed here, so the outer loop finds
                    // itself before a value in objects and arrays alike.
                    if (c == '{' && !Key()) return i_;
                    continue;
                }
            } else if (!Scalar()) {
                return i_;
            }
            // After a value: close containers or go on to the next member or element.
            while (true) {
                SkipSpace();
                if (open.empty()) {
                    // Nothing but white space may follow the outermost value.
                    if (i_ != t_.size()) return i_;
                    return std::nullopt;
                }
                if (i_ >= t_.size()) return i_;
                c = t_[i_];
                if (c == ',') {
                    ++i_;
                    SkipSpace();
                    if (open.back() == '{' && !Key()) return i_;
                    // Back to the outer loop, which demands a value. In "[1,]" it meets the
                    // bracket at offset 3 and reports that.
                    break;
                }
                // The closing bracket must match the innermost open container; "[1}" fails at
                // offset 2.
                if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
                    ++i_;
                    open.pop_back();
                    continue;
                }
                return i_;
            }
        }
    }

private:
    void SkipSpace() {
        while (i_ < t_.size() && IsSpace(t_[i_])) ++i_;
    }

    // A key and its colon, with the scanner on the key's quote.
    bool Key() {
        if (i_ >= t_.size() || t_[i_] != '"' || !String()) return false;
        SkipSpace();
        if (i_ >= t_.size() || t_[i_] != ':') return false;
        ++i_;
        SkipSpace();
        return true;
    }

    bool Scalar() {
        char c = t_[i_];
        if (c == '"') return String();
        if (c == '-' || IsDigit(c)) return Number();
        return Word("true") || Word("false") || Word("null");
    }

    bool Word(std::string_view w) {
        // The substring is cut short at the end of the text, so a truncated word simply compares
        // unequal. What follows the word is left to Run: in "truex" the x is refused there.
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    bool String() {
        ++i_;
        while (i_ < t_.size()) {
            // Where char is signed, UTF-8 bytes above 0x7F would be negative and be taken for
            // control characters below.
            unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (i_ >= t_.size()) return false;
                char e = t_[i_];
                if (e == 'u') {
                    // The position stays on the u until all four digits are found, so a bad escape
                    // is reported at its u. The step of 5 then passes the u and the digits.
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + k >= t_.size() || !IsHex(t_[i_ + k])) return false;
                    i_ += 5;
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
            }
            ++i_;
        }
        return false;
    }

    bool Number() {
        if (t_[i_] == '-') ++i_;
        if (i_ >= t_.size() || !IsDigit(t_[i_])) return false;
        // A leading zero stands alone. For "012" the number ends after the 0, and Run refuses the
        // 1 at offset 1.
        if (t_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < t_.size() && IsDigit(t_[i_])) ++i_;
        }
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (i_ >= t_.size() || !IsDigit(t_[i_])) return false;
            while (i_ < t_.size() && IsDigit(t_[i_])) ++i_;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (i_ >= t_.size() || !IsDigit(t_[i_])) return false;
            while (i_ < t_.size() && IsDigit(t_[i_])) ++i_;
        }
        return true;
    }

    std::string_view t_;
    size_t i_ = 0;
};

}  // namespace

std::optional<size_t> JsonSyntaxErrorOffset(std::string_view text) { return Scanner(text).Run(); }

std::string LineAndColumn(std::string_view text, size_t offset) {
    // An offset beyond the text counts as its end, which keeps the loop below in bounds.
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return fmt::format("line {}, column {}", line, offset - lineStart + 1);
}

}  // namespace arcon::vws
