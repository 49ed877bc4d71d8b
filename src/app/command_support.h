#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "local_services/local_services.h"
#include "platform/engine/debug_log.h"
#include "platform/settings/settings.h"
#include "publish/publish_settings.h"

// What the sub-commands that talk to the services share: their settings, the debug-log sink, the data
// folder and the embedded local services. Each command keeps its own messages and exit codes.
namespace arcon::app {

// "line L, column C" of the first syntax error of a JSON file, when it has one and can be read.
std::optional<std::string> JsonSyntaxPlace(const std::string& file);

// The settings file named by --config (the default file when empty), overridden by the environment.
Result<settings::Settings> LoadCommandSettings(const std::string& configFile);

// The one-line complaint about VWS settings that cannot be used: one of the two keys without the other, or
// an address without keys. None when they fit together.
std::optional<std::string> VwsKeysProblem(const settings::Settings& s);

// The data folder: --data when given, else ARCON_DATA or the settings file's "data", else an existing
// ./arcon-data in the current folder (with a one-line notice, so that nothing published there is lost),
// else $XDG_DATA_HOME/arcon, else ~/.local/share/arcon.
std::string DataFolder(const std::string& dataOption, const settings::Settings& s);

// What every command shares about its output: --json (one JSON document on stdout) and --quiet (no
// notices on stderr). Set by the flags that AddOutputFlags adds.
struct OutputOptions {
    bool json = false;
    bool quiet = false;
};
OutputOptions& Output();
// Adds --json to a command that prints data.
void AddJsonFlag(CLI::App* command);
// Adds -q/--quiet to every command of the tree that has none.
void AddQuietFlags(CLI::App& app);

// A notice on stderr ("arcon: TEXT"), at most once per command run and never with --quiet.
void Notice(const std::string& text);

// Prints one JSON document (a line) on stdout.
void PrintJson(const std::string& json);

// The shared HTTP client keeps to the connect, speed and size bounds of the settings.
void ApplyNetworkBounds(const settings::Settings& s);

// The embedded local services on loopback, with their data in `dataDir`; 0 requests a second is no limit.
// `featuresAhead` off: target features are computed at the first query, not by a worker (one-shot uploads).
Result<std::unique_ptr<local_services::LocalServices>> StartEmbeddedServices(const std::string& dataDir,
                                                                             int vwsRequestsPerSecond = 0,
                                                                             bool featuresAhead = true);

// The service addresses and keys of the settings, as the publish components take them.
publish::PublishSettings ConfiguredServices(const settings::Settings& s);
// Which services the embedded local ones stand in for.
struct EmbeddedParts {
    bool vws = false;
    bool content = false;
};
// Points the VWS part, the content part or both at the embedded local services.
void UseEmbeddedServices(publish::PublishSettings& target, const local_services::LocalServices& local,
                         EmbeddedParts parts);

// The debug-log sink of a command, from when it is set until the command ends; then the sink before it
// is back.
class CommandLogSink {
public:
    CommandLogSink() = default;
    explicit CommandLogSink(engine::DebugLog::Sink sink) { Set(std::move(sink)); }
    ~CommandLogSink();
    CommandLogSink(const CommandLogSink&) = delete;
    CommandLogSink& operator=(const CommandLogSink&) = delete;

    void Set(engine::DebugLog::Sink sink);

    // Each line to stderr after "log: " with --verbose, nowhere without.
    static engine::DebugLog::Sink Verbose(bool verbose);

private:
    engine::DebugLog::Sink previous_;
    bool set_ = false;
};

}  // namespace arcon::app
