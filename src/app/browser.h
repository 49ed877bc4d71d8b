#pragma once

#include <string>

namespace arcon::app {

// Opens an address in the desktop's browser with xdg-open, without a shell and without waiting for it; a
// failure to start it is one debug-log line.
void OpenInBrowser(const std::string& address);

}  // namespace arcon::app
