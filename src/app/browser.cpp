#include "app/browser.h"

#include <cstring>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/engine/debug_log.h"

extern char** environ;

namespace arcon::app {

void OpenInBrowser(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (const int failed = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); failed != 0) {
        engine::DebugLog::Log(std::string("Cannot start xdg-open: ") + std::strerror(failed));
        return;
    }
    // The opener ends on its own; its exit is collected so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace arcon::app
