#pragma once

namespace arcon::input {

// The keys the screens and the text inputs read.
enum class KeyCode {
    None,
    Escape,
    Return,
    KeypadEnter,
    Backspace,
    Delete,
    Tab,
    Space,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    Home,
    End,
};

}  // namespace arcon::input
