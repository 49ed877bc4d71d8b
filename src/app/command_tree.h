#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/error.h"

// What the command line offers over its whole tree of commands, whoever wrote them: the path of a command,
// suggestions for mistyped names, shell completion scripts and man pages, all read from the CLI11 tree.
namespace arcon::app {

// "arcon vws list".
std::string CommandPath(const CLI::App& command);
// The sub-commands and options a user can type (hidden ones, in the empty group, left out).
std::vector<const CLI::App*> VisibleSubcommands(const CLI::App& command);

// The deepest command of the tree that the last parse selected.
CLI::App* DeepestSelected(CLI::App& root);

// For the arguments of a failed parse: "did you mean 'publish'?" when a word is a near miss of a
// sub-command of `command`, or an option is a near miss of one of its (or its parents') options.
std::optional<std::string> Suggestion(const CLI::App& command, const std::vector<std::string>& args);

// The word of `args` that names no sub-command of `command`, when `command` takes only sub-commands
// (CLI11 then reports just "A subcommand is required"). Option values are skipped.
std::optional<std::string> UnknownSubcommand(const CLI::App& command, const std::vector<std::string>& args);

// The completion script for "bash", "zsh" or "fish"; an error names the shells there are.
Result<std::string> CompletionScript(const CLI::App& root, std::string_view shell);

// One man page (roff) per command of the tree, named arcon.1, arcon-vws.1, arcon-vws-list.1, ...
Result<std::vector<std::filesystem::path>> WriteManPages(const CLI::App& root,
                                                         const std::filesystem::path& dir,
                                                         std::string_view version);

// Adds `arcon completion SHELL` and the hidden `arcon man-pages DIR` that the build runs.
void RegisterConventionCommands(CLI::App& app);

}  // namespace arcon::app
