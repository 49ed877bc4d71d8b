#pragma once

#include <string>

namespace arcon::app {

// Reads one line from standard input; when it is a terminal, asks with `prompt` on stderr and does not
// echo what is typed. Returns false when nothing could be read.
bool ReadSecretLine(const char* prompt, std::string& line);

}  // namespace arcon::app
