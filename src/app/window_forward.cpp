// In `arcon`: `studio`, `view` and `dashboard` are declared with all their options, so that help, completion,
// man pages and usage errors cover them, and once their command line is parsed the process becomes the window
// executable with the same arguments. Its output and exit status are then those of the command.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <unistd.h>

#include "app/commands.h"
#include "app/window_commands.h"

namespace arcon::app {

namespace {

// Serves both as the file name joined to each searched directory and as the name printed when none
// holds it.
constexpr const char* kWindowExecutable = "arcon-window";

// Shared by RememberCommandLine, which fills it, and HandOver, which reads it. Being a
// function-local static, it is constructed on first use.
std::vector<std::string>& CommandLine() {
    static std::vector<std::string> args;
    return args;
}

// Leaves in one of two ways: execv replaces the process, or ExitWith ends it after a message.
[[noreturn]] void HandOver(const std::string& command) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::string> lookedIn;
    // A failed symlink read passes an empty path. The search then returns before recording a
    // place, which selects the "unreadable" wording below.
    const auto window = FindWindowExecutable(error ? std::string() : self.string(), &lookedIn);
    if (!window) {
        std::string places;
        for (const std::string& p : lookedIn) places += (places.empty() ? "" : ", ") + p;
        fmt::print(stderr,
                   "arcon {}: the window program {} is missing (looked for {}); reinstall arcon or build "
                   "the arcon-window target\n",
                   command, kWindowExecutable,
                   places.empty() ? "nothing: /proc/self/exe is unreadable" : places);
        ExitWith(kExitFailure);
    }
    std::vector<std::string> args = CommandLine();
    // Without a remembered command line there would be no element 0 to overwrite next.
    if (args.empty()) args.emplace_back("arcon");
    args[0] = *window;
    std::vector<char*> argv;
    // One slot more than the strings, for the closing null: `arcon view a.png` needs four
    // pointers.
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv discards unwritten stdio buffers, so pending output has to go out first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(argv[0], argv.data());
    // Reached when execv fails; errno is saved before printing can change it.
    const int cause = errno;
    fmt::print(stderr, "arcon {}: cannot start {}: {}\n", command, *window, std::strerror(cause));
    ExitWith(kExitFailure);
}

}  // namespace

// For /opt/bin/arcon this tries /opt/bin/arcon-window, then /opt/libexec/arcon/arcon-window.
std::optional<std::string> FindWindowExecutable(const std::string& runningExecutable,
                                                std::vector<std::string>* lookedIn) {
    if (runningExecutable.empty()) return std::nullopt;
    const std::filesystem::path dir = std::filesystem::path(runningExecutable).parent_path();
    for (const std::filesystem::path& candidate :
         {dir / kWindowExecutable,
          (dir / ".." / "libexec" / "arcon" / kWindowExecutable).lexically_normal()}) {
        if (lookedIn) lookedIn->push_back(candidate.string());
        // A directory can pass the X_OK test too, hence the second check.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
            return candidate.string();
    }
    return std::nullopt;
}

// Has to run before parsing, because the command callbacks lead straight to HandOver.
void RememberCommandLine(int argc, char** argv) { CommandLine().assign(argv, argv + argc); }

void RegisterStudioCommand(CLI::App& app) {
    AddStudioCommand(app, [](const StudioOptions&) { HandOver("studio"); });
}

void RegisterViewCommand(CLI::App& app) {
    AddViewCommand(app, [](const ViewOptions&) { HandOver("view"); });
}

void RegisterDashboardCommand(CLI::App& app) {
    AddDashboardCommand(app, [](const DashboardCommandOptions&) { HandOver("dashboard"); });
}

}  // namespace arcon::app
