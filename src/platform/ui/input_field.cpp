/*
 * Holds a field's text as valid UTF-8 and edits it at a caret counted in code points, not bytes.
 * Text set by code goes through Assign and typed text through InsertText; both check the encoding,
 * drop control characters and apply the character limit. Each edit converts the caret to byte
 * offsets, changes the string and then fires onValueChanged. One shared handle records the focused
 * field, so at most one has the focus, and losing it through DeactivateInputField fires onEndEdit.
 */
#include "platform/ui/input_field.h"

#include <optional>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/engine/handle.h"

namespace arcon::ui {

namespace {

// A handle, so a focused field that is destroyed reads as no focus.
engine::Handle<InputField>& FocusedField() {
    static engine::Handle<InputField> field;
    return field;
}

// Byte offsets of the code points of valid UTF-8 (plus the end offset), or none.
std::optional<std::vector<size_t>> CodePointOffsets(std::string_view s) {
    // For "aé" (bytes 61 C3 A9) the result is 0, 1, 3. The end offset makes the count size() - 1
    // and lets the end of the last code point be looked up like any other; empty text gives just
    // 0.
    std::vector<size_t> offsets;
    size_t i = 0;
    while (i < s.size()) {
        offsets.push_back(i);
        auto b = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off at the end is refused here, before the loop below would read past the
        // text.
        if (i + len > s.size()) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, which
            // is U+00E9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length, this refuses code points written with more bytes than they
        // need: C0 80 decodes to 0, below the 0x80 minimum for two bytes. Surrogates and values
        // above 0x10FFFF are refused too.
        static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        i += len;
    }
    offsets.push_back(s.size());
    return offsets;
}

int CodePointCount(std::string_view s) {
    auto offsets = CodePointOffsets(s);
    return offsets ? static_cast<int>(offsets->size()) - 1 : 0;
}

// Drops control characters (a line break stays in multi-line fields).
std::string Filter(std::string_view s, InputLineType lineType) {
    std::string out;
    out.reserve(s.size());
    // Going byte by byte cannot split a character, since every byte of a multi-byte sequence is
    // 0x80 or above and so never counts as control.
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        bool control = c < 0x20 || c == 0x7F;
        if (control && !(c == '\n' && lineType == InputLineType::MultiLine)) continue;
        out += ch;
    }
    return out;
}

// The first `count` code points of valid UTF-8.
std::string_view Prefix(std::string_view s, int count) {
    auto offsets = CodePointOffsets(s);
    if (!offsets || count >= static_cast<int>(offsets->size()) - 1) return s;
    return s.substr(0, (*offsets)[static_cast<size_t>(count)]);
}

// A negative position maps to the start and one past the end maps to the size, so the result is
// always a valid place to insert.
size_t ByteOffset(const std::string& s, int codePoint) {
    auto offsets = CodePointOffsets(s);
    if (!offsets) return s.size();
    size_t index = static_cast<size_t>(std::max(0, codePoint));
    return index < offsets->size() ? (*offsets)[index] : s.size();
}

}  // namespace

bool InputField::Assign(std::string_view text) {
    ARCON_FAIL_COND_V(!CodePointOffsets(text), false, "Input field text is not valid UTF-8.");
    std::string next = Filter(text, lineType);
    if (characterLimit > 0) next = std::string(Prefix(next, characterLimit));
    // Shorter text pulls the caret back: a caret at 8 moves to 3 when the new text has three code
    // points. Longer text leaves it where it was.
    caret_ = std::min(caret_, CodePointCount(next));
    if (next == text_) return false;
    text_ = std::move(next);
    return true;
}

void InputField::SetText(std::string_view text) {
    // Fires only when the stored text changed, after filtering and the limit.
    if (Assign(text)) onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string_view text) { Assign(text); }

std::string InputField::displayText() const {
    if (contentType == InputContentType::Password) {
        // One mask character per code point, so "é" shows one although it takes two bytes.
        return std::string(static_cast<size_t>(CodePointCount(text_)), asteriskChar);
    }
    return text_;
}

bool InputField::isFocused() const { return FocusedField() == this; }

InputField* InputField::focused() { return FocusedField().Get(); }

void InputField::ActivateInputField() {
    if (!IsInteractable() || isFocused()) return;
    // The previous field's onEndEdit runs before this one takes the focus.
    if (InputField* previous = focused()) previous->DeactivateInputField();
    FocusedField() = engine::Handle<InputField>(this);
    MoveCaretToEnd();
}

void InputField::DeactivateInputField() {
    if (!isFocused()) return;
    // The focus is cleared before the callback, so a handler sees the field as unfocused and may
    // activate another.
    FocusedField().Reset();
    onEndEdit.Invoke(text_);
}

bool InputField::CanEdit() const { return IsInteractable() && !readOnly; }

bool InputField::InsertText(std::string_view utf8) {
    if (!CanEdit()) return false;
    ARCON_FAIL_COND_V(!CodePointOffsets(utf8), false, "Typed text is not valid UTF-8.");
    std::string add = Filter(utf8, lineType);
    if (characterLimit > 0) {
        // With a limit of 5 and three code points present, typing four inserts the first two. A
        // limit of 0 or less means no limit.
        int room = characterLimit - CodePointCount(text_);
        if (room <= 0) return false;
        add = std::string(Prefix(add, room));
    }
    if (add.empty()) return false;
    text_.insert(ByteOffset(text_, caret_), add);
    // The caret ends up after the inserted text, moved by code points even though the insertion
    // was at a byte offset.
    caret_ += CodePointCount(add);
    onValueChanged.Invoke(text_);
    return true;
}

bool InputField::Backspace() {
    if (!CanEdit() || caret_ == 0) return false;
    // Removes a whole code point: in "aé" with the caret at 2, the range is bytes 1 to 3, so both
    // bytes of "é" go.
    size_t from = ByteOffset(text_, caret_ - 1);
    text_.erase(from, ByteOffset(text_, caret_) - from);
    --caret_;
    onValueChanged.Invoke(text_);
    return true;
}

bool InputField::DeleteForward() {
    if (!CanEdit() || caret_ >= CodePointCount(text_)) return false;
    // The caret stays put, because the text after it moves up to meet it.
    size_t from = ByteOffset(text_, caret_);
    text_.erase(from, ByteOffset(text_, caret_ + 1) - from);
    onValueChanged.Invoke(text_);
    return true;
}

void InputField::SetCaretPosition(int position) { caret_ = std::clamp(position, 0, CodePointCount(text_)); }

void InputField::MoveCaretToEnd() { caret_ = CodePointCount(text_); }

void InputField::OnPointerDown(const PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    // ActivateInputField checks interactability itself and ignores a field already focused, so
    // pressing inside the focused field leaves the caret where it is.
    if (eventData.button == InputButton::Left) ActivateInputField();
}

}  // namespace arcon::ui
