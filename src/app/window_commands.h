#pragma once

#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

// The commands that open windows or play video, or draw with the viewer: `arcon studio`, `arcon view` and
// `arcon dashboard` (its preview pictures are the viewer's drawing). Their options are
// declared here, apart from the work, so that `arcon` documents, completes and checks them without
// loading the window and video libraries. `arcon` then hands the same command line to the window
// executable (arcon-window), which declares the same options and does the work.
namespace arcon::app {

struct StudioOptions {
    std::string script;
    std::string screenshot;
    std::string gallery;
    std::string configFile;
    std::string dataDir;
    std::string open;
    int width = 540;
    int height = 960;
    std::string screen = "constructor";
    bool verbose = false;
    bool printStatus = false;
};

struct ViewOptions {
    std::string input;
    std::string output;
    std::string construction;
    std::optional<std::string> camera;
    int frames = 0;
    bool json = false;
    std::string configFile;
    std::string dataDir;
    bool verbose = false;
};

struct DashboardCommandOptions {
    std::string configFile;
    std::string dataDir;
    std::string bind = "127.0.0.1";
    int port = 8750;
    std::string tlsCert;
    std::string tlsKey;
    bool verbose = false;
};

// Adds `studio` with its options to `app`; `run` does the work once the command line is parsed.
void AddStudioCommand(CLI::App& app, std::function<void(const StudioOptions&)> run);
// Adds `view` with its options to `app`; `run` does the work once the command line is parsed.
void AddViewCommand(CLI::App& app, std::function<void(const ViewOptions&)> run);
// Adds `dashboard` with its options to `app`; `run` does the work once the command line is parsed.
void AddDashboardCommand(CLI::App& app, std::function<void(const DashboardCommandOptions&)> run);

// The window executable: beside the running one, else in ../libexec/arcon of its folder. Every place
// looked in is listed in the error.
std::optional<std::string> FindWindowExecutable(const std::string& runningExecutable,
                                                std::vector<std::string>* lookedIn = nullptr);

// Keeps the command line for the hand-over to the window executable; main() calls it first.
void RememberCommandLine(int argc, char** argv);

}  // namespace arcon::app
