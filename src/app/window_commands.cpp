/*
 * Declares the command lines of `studio`, `view` and `dashboard` without doing their work. Each
 * function creates a subcommand, binds its options to the fields of a shared options struct and
 * installs a callback that passes the filled struct to the caller's `run`. Values are checked
 * during parsing, so `run` is not reached when a check fails. Options that are not given keep the
 * defaults from the struct declarations in the header.
 */
#include "app/window_commands.h"

#include <memory>
#include <utility>

namespace arcon::app {

void AddStudioCommand(CLI::App& app, std::function<void(const StudioOptions&)> run) {
    // Shared ownership is needed twice over: the parser writes to the fields after this function
    // returns, and the callback is stored in a std::function, which requires a copyable lambda and
    // so rules out a unique_ptr capture.
    auto options = std::make_shared<StudioOptions>();
    CLI::App* cmd = app.add_subcommand("studio", "The desktop constructor window");
    // The script has to exist at parse time. `--screenshot` has no such check, since it names a
    // file to be written.
    cmd->add_option("--script", options->script,
                    "Replay a script of clicks, drags, keys and waits, then exit")
        ->check(CLI::ExistingFile);
    cmd->add_option("--screenshot", options->screenshot, "Save the last frame as a PNG file, then exit");
    cmd->add_option("--gallery", options->gallery,
                    "The gallery folder (default: ARCON_GALLERY or ~/Pictures)");
    cmd->add_option("--config", options->configFile,
                    "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    cmd->add_option("--data", options->dataDir,
                    "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    cmd->add_option("--open", options->open, "Open a construction file in the constructor screen");
    // Both bounds are inclusive: 64 and 8192 pass, 63 is a parse error. Without the options the
    // window is 540 by 960.
    cmd->add_option("--width", options->width, "Window width in screen points")->check(CLI::Range(64, 8192));
    cmd->add_option("--height", options->height, "Window height in screen points")
        ->check(CLI::Range(64, 8192));
    // The match is case-sensitive, so `Admin` is refused. A new screen name must be added to this
    // list before `run` can receive it.
    cmd->add_option("--screen", options->screen,
                    "constructor (the first generation), second (the second generation), admin (the "
                    "administrator gate in front of the VWS tool) or demo (the stock controls)")
        ->check(CLI::IsMember({"constructor", "second", "admin", "demo"}));
    cmd->add_flag("--verbose", options->verbose, "Write the debug log to stderr");
    cmd->add_flag("--print-status", options->printStatus,
                  "Print every status-line text with the seconds since the start to stdout");
    // `run` is moved into the callback, so the parameter must not be used after this line.
    cmd->callback([options, run = std::move(run)] { run(*options); });
}

void AddViewCommand(CLI::App& app, std::function<void(const ViewOptions&)> run) {
    auto options = std::make_shared<ViewOptions>();
    CLI::App* view = app.add_subcommand(
        "view", "Find the printed target picture in a photo, video or camera and draw the content over it");
    // Not marked as required, so that `view --camera` parses without a file. Parsing also accepts
    // both or neither, which leaves that decision to `run`.
    view->add_option("INPUT", options->input, "A photo (JPEG or PNG) or a video file");
    view->add_option("-o,--output", options->output,
                     "Write the result: PNG for a photo, MP4 for a video or camera (default: show a window)");
    view->add_flag(
        "--json", options->json,
        "Print per frame (or for the photo) the target, its corners and each drawn element as JSON");
    // No existence check here: a wrong path passes parsing and reaches `run`.
    view->add_option("--construction", options->construction,
                     "Show this construction file's content over its target picture, without the services "
                     "(default: recognise the picture with the query service and fetch its content)");
    view->add_option("--config", options->configFile,
                     "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    view->add_option("--data", options->dataDir,
                     "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    view->add_flag("--verbose", options->verbose, "Write the debug log to stderr");
    // Three cases: without the option the field stays nullopt; a bare `--camera` stores
    // /dev/video0; `--camera /dev/video2` stores that path. Because the value is optional, a plain
    // word right after `--camera` is taken as the device and not as INPUT.
    view->add_option("--camera", options->camera, "Read a V4L2 camera (default /dev/video0)")
        ->expected(0, 1)
        ->default_str("/dev/video0");
    // Zero passes the check and is also the default, so `run` cannot tell an explicit 0 from a
    // missing option.
    view->add_option("--frames", options->frames, "Stop after this many frames of a video or camera")
        ->check(CLI::NonNegativeNumber);
    view->callback([options, run = std::move(run)] { run(*options); });
}

void AddDashboardCommand(CLI::App& app, std::function<void(const DashboardCommandOptions&)> run) {
    auto o = std::make_shared<DashboardCommandOptions>();
    CLI::App* cmd = app.add_subcommand(
        "dashboard",
        "Serve the web dashboard of the cloud database and its recognition statistics until interrupted");
    // The range starts at 0 because that value asks for a free port; 65535 is the highest TCP
    // port.
    cmd->add_option("--port", o->port, "Port to listen on (default 8750; 0: a free port)")
        ->check(CLI::Range(0, 65535));
    cmd->add_option("--bind", o->bind, "Address to listen on (default 127.0.0.1; others need TLS)");
    // Certificate and key are parsed independently, and one that is not given reaches `run` as an
    // empty string.
    cmd->add_option("--tls-cert", o->tlsCert, "PEM certificate file: serve HTTPS");
    cmd->add_option("--tls-key", o->tlsKey, "PEM private key file of the certificate");
    cmd->add_option("--data", o->dataDir,
                    "Data folder: statistics files, embedded local services (default $ARCON_DATA, else "
                    "$XDG_DATA_HOME/arcon)");
    cmd->add_option("--config", o->configFile,
                    "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    cmd->add_flag("--verbose", o->verbose, "Write the debug log to stderr");
    cmd->callback([o, run = std::move(run)] { run(*o); });
}

}  // namespace arcon::app
