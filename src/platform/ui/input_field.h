#pragma once

#include <string>
#include <string_view>

#include "platform/ui/binding.h"
#include "platform/ui/selectable.h"

namespace arcon::ui {

enum class InputContentType { Standard, Password };
enum class InputLineType { SingleLine, MultiLine };

// A text input. The text is UTF-8; the caret and the character limit count code points. In password mode
// the display is masked while text() stays the entered text. A pointer-down focuses the field; while it is
// focused the event system routes typed text and editing keys to it. Losing the focus (a press elsewhere,
// Return, Escape, DeactivateInputField) calls onEndEdit with the text.
class InputField : public Selectable {
public:
    InputContentType contentType = InputContentType::Standard;
    InputLineType lineType = InputLineType::SingleLine;
    // Shown while the text is empty.
    std::string placeholder;
    // Maximum number of code points; 0: no limit.
    int characterLimit = 0;
    char asteriskChar = '*';
    bool readOnly = false;

    Binding<const std::string&> onValueChanged;
    Binding<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    // Sets the text as a paste would (control characters dropped, cut to the limit) and calls
    // onValueChanged on a change. Text that is not valid UTF-8 is refused with a log line.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);
    // What the field shows for its text: masked in password mode.
    std::string displayText() const;

    bool isFocused() const;
    // The focused field, if any; one at a time.
    static InputField* focused();
    // Focuses the field (ending the edit of the field focused before), caret at the end.
    void ActivateInputField();
    // Unfocuses the field and calls onEndEdit, when it was focused.
    void DeactivateInputField();

    // Editing, as the keyboard does it; each returns whether the text changed and refuses while the field
    // is not interactable or is read-only.
    bool InsertText(std::string_view utf8);
    bool Backspace();
    bool DeleteForward();
    int caretPosition() const { return caret_; }
    void SetCaretPosition(int position);
    void MoveCaret(int delta) { SetCaretPosition(caret_ + delta); }
    void MoveCaretToStart() { SetCaretPosition(0); }
    void MoveCaretToEnd();

    void OnPointerDown(const PointerEventData& eventData) override;

private:
    bool CanEdit() const;
    bool Assign(std::string_view text);

    std::string text_;
    int caret_ = 0;
};

}  // namespace arcon::ui
