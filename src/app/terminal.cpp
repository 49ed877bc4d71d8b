/*
 * Reads one line from standard input, hiding the typing when that is a terminal and reading it
 * plainly when it is a pipe or a file.
 */
#include "app/terminal.h"

#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace arcon::app {

bool ReadSecretLine(const char* prompt, std::string& line) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // Only echo is switched off, and in a copy, so `saved` can restore the terminal
        // afterwards.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ok || !line.empty();
}

}  // namespace arcon::app
