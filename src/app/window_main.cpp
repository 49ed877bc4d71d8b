// arcon-window: the part of arcon that opens windows, plays video or draws with the viewer (`arcon studio`,
// `arcon view`, `arcon dashboard`).
// `arcon` parses and checks the command line, then runs this program with the same arguments, so that
// the command line alone never loads the window, font and video libraries.

#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/command_support.h"
#include "app/command_tree.h"
#include "app/commands.h"

namespace arcon::app {
namespace {

int Run(int argc, char** argv) {
    CLI::App app{"arcon: augmented-reality content constructor (windows and video)", "arcon"};
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("-V,--version", std::string("arcon ") + ARCON_VERSION, "Print the version and exit");
    RegisterDashboardCommand(app);
    RegisterViewCommand(app);
    RegisterStudioCommand(app);
    AddQuietFlags(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        // arcon has checked the command line already; this is someone running the program by hand.
        const CLI::App& command = *DeepestSelected(app);
        fmt::print(stderr, "{}: {} (see '{} --help')\n", CommandPath(command), e.what(),
                   CommandPath(command));
        return kExitUsage;
    }
    if (app.get_subcommands().empty()) {
        fmt::print(stderr,
                   "arcon-window: give 'studio', 'view' or 'dashboard'; it is started by 'arcon studio', "
                   "'arcon view' and 'arcon dashboard'\n");
        return kExitUsage;
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace arcon::app

int main(int argc, char** argv) {
    try {
        return arcon::app::Run(argc, argv);
    } catch (const std::exception& e) {
        fmt::print(stderr, "arcon: internal error: {}\n", e.what());
        return arcon::app::kExitFailure;
    }
}
