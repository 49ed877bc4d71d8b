#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/command_support.h"
#include "app/command_tree.h"
#include "app/commands.h"
#include "app/window_commands.h"

namespace arcon::app {
namespace {

// Adds every sub-command, in the order the help lists them.
void RegisterCommands(CLI::App& app) {
    RegisterPublishCommand(app);
    RegisterServeCommand(app);
    RegisterVwsCommand(app);
    RegisterAdminCommand(app);
    RegisterContentCommand(app);
    RegisterDashboardCommand(app);
    RegisterViewCommand(app);
    RegisterStudioCommand(app);
}

// CLI11 messages may span lines; a usage error must stay one line on stderr.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// One line on stderr: the message, a suggestion for a near miss, and the help of the command concerned.
int ReportUsageError(const CLI::App& command, const std::string& message,
                     const std::vector<std::string>& args) {
    std::string line = OneLine(message);
    if (line.starts_with("A subcommand is required")) {
        auto word = UnknownSubcommand(command, args);
        line = word ? "unknown sub-command '" + *word + "'" : "no sub-command given";
    }
    if (auto suggestion = Suggestion(command, args)) line += "; " + *suggestion;
    const std::string path = CommandPath(command);
    fmt::print(stderr, "{}: {} (see '{} --help')\n", path, line, path);
    return kExitUsage;
}

int Run(int argc, char** argv) {
    CLI::App app{"arcon: augmented-reality content constructor", "arcon"};
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("-V,--version", std::string("arcon ") + ARCON_VERSION, "Print the version and exit");
    RegisterCommands(app);
    // Set after the commands, which would otherwise inherit it.
    app.footer("Run 'arcon COMMAND --help' for the options of a command.");
    RegisterConventionCommands(app);
    AddQuietFlags(app);

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // A sub-command finished with a status of its own and has already said why.
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as "successes"; CLI11 prints them to stdout.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(e);
        }
        return ReportUsageError(*DeepestSelected(app), e.what(), args);
    }

    if (app.get_subcommands().empty()) {
        return ReportUsageError(app, "no sub-command given", args);
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace arcon::app

int main(int argc, char** argv) {
    arcon::app::RememberCommandLine(argc, argv);
    try {
        return arcon::app::Run(argc, argv);
    } catch (const std::exception& e) {
        // Last resort: a command is expected to report its own errors, but none may end the process
        // with an unexplained abort.
        fmt::print(stderr, "arcon: internal error: {}\n", e.what());
        return arcon::app::kExitFailure;
    }
}
