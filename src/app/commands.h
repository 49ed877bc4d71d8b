#pragma once

#include <CLI/CLI.hpp>

// The sub-commands of `arcon`.
//
// A sub-command lives in its own file, <name>_command.cpp, which defines one function
//     void Register<Name>Command(CLI::App& app);
// that adds the sub-command to `app` with its options and a callback doing the work. Its declaration goes
// below and its call into RegisterCommands() in main.cpp; the help lists the commands in that order.
//
// A callback that finishes with an exit code other than 0 writes its own message to stderr and then
// calls ExitWith(code); main() turns that into the process exit code without printing anything more.
namespace arcon::app {

inline constexpr int kExitSuccess = 0;
// The command ran and failed (a rejected request, an unreadable file...).
inline constexpr int kExitFailure = 1;
// The command line itself was wrong: an unknown option, a missing argument, no sub-command.
inline constexpr int kExitUsage = 2;

// Ends the running sub-command with `exitCode`. CLI11 carries RuntimeError out of App::parse() and
// prints nothing for it, which is exactly the path a callback needs to report its own status.
[[noreturn]] inline void ExitWith(int exitCode) { throw CLI::RuntimeError(exitCode); }

// publish_command.cpp: load a construction file into the constructor screen and publish it.
void RegisterPublishCommand(CLI::App& app);
// serve_command.cpp: the local VWS-compatible service and content server.
void RegisterServeCommand(CLI::App& app);
// vws_command.cpp: the VWS tool: targets of the cloud database and recognition statistics.
void RegisterVwsCommand(CLI::App& app);
// vws_query_command.cpp: `arcon vws query PICTURE`, a cloud-recognition query; added under `vws`.
void RegisterVwsQueryCommand(CLI::App& vws);
// admin_command.cpp: administrator tools (the password hash for the administrator gate).
void RegisterAdminCommand(CLI::App& app);
// content_command.cpp: the content server's target records.
void RegisterContentCommand(CLI::App& app);

// dashboard_command.cpp: the web dashboard of the cloud database and its recognition statistics.
void RegisterDashboardCommand(CLI::App& app);
// view_command.cpp: recognise the target in a photo, video or camera and draw the content over it.
// studio_command.cpp: the desktop constructor window, with scripted input for smoke tests.
// These two and the dashboard are built into the window executable (window_main.cpp); in arcon,
// window_forward.cpp defines them with the same options (window_commands.h) and hands the command line
// over to it.
void RegisterViewCommand(CLI::App& app);
void RegisterStudioCommand(CLI::App& app);

}  // namespace arcon::app
