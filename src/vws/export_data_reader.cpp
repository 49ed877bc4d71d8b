/*
 * Turns the text of a statistics save into its records by cutting it up rather than parsing it
 * whole. ReadExportData has the syntax of the entire text checked first, and Walker depends on
 * that: it steps over strings and brackets without looking for errors. The members of the top
 * object are passed one by one, and each element of "targets" is handed alone to the JSON reader.
 */
#include "vws/export_data_reader.h"

#include <fmt/core.h>

#include "platform/json/reader.h"
#include "vws/json_syntax_position.h"

namespace arcon::vws {
namespace {

// Walks text whose syntax has been checked already.
class Walker {
public:
    explicit Walker(std::string_view text) : t_(text) {}

    void SkipSpace() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    char Peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    void Take() { ++i_; }
    size_t at() const { return i_; }

    // A string with the walker on its opening quote; returns its raw contents.
    std::string_view String() {
        // The contents start after the opening quote. A backslash is skipped together with the
        // character after it, so an escaped quote does not end the string; the raw text keeps its
        // escapes.
        size_t start = ++i_;
        while (t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
        return t_.substr(start, i_++ - start);
    }

    // One value of any kind; returns its text.
    std::string_view Value() {
        size_t start = i_;
        char c = Peek();
        if (c == '"') {
            String();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            do {
                char d = t_[i_];
                if (d == '"') {
                    String();
                    // In a do-while this goes to the depth test, which still holds inside a
                    // container. Passing strings whole keeps brackets within them out of the
                    // count.
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if (d == '}' || d == ']') --depth;
                ++i_;
            } while (depth > 0);
        } else {
            // A number or a word has no closing mark, so it ends before a comma, a closing
            // bracket, white space or the end of the text.
            while (i_ < t_.size() && std::string_view(",}] \t\r\n").find(t_[i_]) == std::string_view::npos)
                ++i_;
        }
        return t_.substr(start, i_ - start);
    }

private:
    std::string_view t_;
    size_t i_ = 0;
};

}  // namespace

Result<VtTargetSummaryExportData> ReadExportData(std::string_view text) {
    // This must come before the walk: String has no bounds check and would run past the end on an
    // unterminated string.
    if (auto offset = JsonSyntaxErrorOffset(text))
        return Fail(ErrorCode::Invalid, fmt::format("invalid JSON at {}", LineAndColumn(text, *offset)));
    Walker w(text);
    w.SkipSpace();
    if (w.Peek() != '{') return Fail(ErrorCode::Invalid, "invalid JSON: not a JSON object");
    w.Take();
    VtTargetSummaryExportData data;
    while (true) {
        w.SkipSpace();
        if (w.Peek() == '}') break;
        if (w.Peek() == ',') {
            w.Take();
            w.SkipSpace();
        }
        std::string_view key = w.String();
        w.SkipSpace();
        w.Take();  // ':'
        w.SkipSpace();
        if (key != "targets") {
            w.Value();
            continue;
        }
        if (w.Peek() == 'n') {  // null leaves the list empty
            w.Value();
            continue;
        }
        if (w.Peek() != '[')
            return Fail(ErrorCode::Invalid, "invalid JSON: field 'targets': expected an array");
        std::vector<VtTargetSummary> targets;
        w.Take();
        for (size_t index = 0;; ++index) {
            w.SkipSpace();
            if (w.Peek() == ']') {
                w.Take();
                break;
            }
            if (w.Peek() == ',') {
                w.Take();
                w.SkipSpace();
            }
            // Noted before Value moves on, so that an error names the place where the element
            // begins, counted in the whole text.
            size_t start = w.at();
            std::string_view element = w.Value();
            // Added before the null test, so a null element becomes a summary with default values
            // and the list keeps the length of the array.
            targets.emplace_back();
            if (element == "null") continue;
            if (auto r = json::Read(element, targets.back()); !r) {
                return Fail(ErrorCode::Invalid, fmt::format("targets[{}] at {}: {}", index,
                                                            LineAndColumn(text, start), r.error().message));
            }
        }
        // The list is replaced as a whole, so a later "targets" array in the same object wins over
        // an earlier one.
        data.targets = std::move(targets);
    }
    return data;
}

}  // namespace arcon::vws
