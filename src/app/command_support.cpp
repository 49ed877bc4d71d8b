/*
 * Shared groundwork for sub-commands that talk to the services. A command first loads its
 * settings, with the environment laid over the file, then picks a data folder and hands the
 * network limits to the shared HTTP client. After that it fills a set of publish addresses and
 * keys from the settings, or replaces parts of them with those of embedded services it has
 * started. The --json and --quiet flags live in one process-wide object, which the notices
 * consult, so notices follow --quiet only once the command line has been parsed.
 */
#include "app/command_support.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "platform/fs/file_system.h"
#include "platform/net/http_client.h"
#include "vws/json_syntax_position.h"

namespace arcon::app {

// An unreadable file and a file without a syntax error both give none, so a caller can't tell them
// apart and needs a message of its own to fall back on.
std::optional<std::string> JsonSyntaxPlace(const std::string& file) {
    auto text = fs::ReadText(file);
    if (!text) return std::nullopt;
    auto offset = vws::JsonSyntaxErrorOffset(*text);
    if (!offset) return std::nullopt;
    return vws::LineAndColumn(*text, *offset);
}

Result<settings::Settings> LoadCommandSettings(const std::string& configFile) {
    settings::LoadOptions load;
    if (!configFile.empty()) load.configFile = configFile;
    load.environment = settings::ProcessEnvironment();
    auto loaded = settings::Load(load);
    // A syntax error names its place in the file, not the parser's general complaint.
    if (!loaded && loaded.error().message.find("invalid JSON") != std::string::npos) {
        // The load error does not hand back a path, so the default file is worked out again from
        // the same environment that the load used. If no place is found in it, the original error
        // goes out unchanged below.
        const std::string file =
            configFile.empty() ? settings::DefaultSettingsFile(load.environment).string() : configFile;
        if (auto place = JsonSyntaxPlace(file))
            return Fail(ErrorCode::Invalid,
                        fmt::format("settings file {}: invalid JSON at {}", file, *place));
    }
    return loaded;
}

// The order matters: the two one-key cases come first, so the complaint about an address is given
// only when the secret key is empty as well.
std::optional<std::string> VwsKeysProblem(const settings::Settings& s) {
    if (s.HasVwsKeys() && s.vwsSecretKey.empty())
        return "ARCON_VWS_ACCESS_KEY is set but ARCON_VWS_SECRET_KEY is not";
    if (!s.HasVwsKeys() && !s.vwsSecretKey.empty())
        return "ARCON_VWS_SECRET_KEY is set but ARCON_VWS_ACCESS_KEY is not";
    if (!s.HasVwsKeys() && !s.vwsUrl.empty())
        return "ARCON_VWS_URL is set but the VWS keys (ARCON_VWS_ACCESS_KEY, ARCON_VWS_SECRET_KEY) are not";
    return std::nullopt;
}

std::string DataFolder(const std::string& dataOption, const settings::Settings& s) {
    if (!dataOption.empty()) return dataOption;
    if (!s.dataFolder.empty()) return s.dataFolder;
    // The error-code overloads keep a failing file system call from throwing; a folder that can't
    // be examined counts as not there, and the default is used.
    std::error_code ec;
    if (std::filesystem::is_directory("arcon-data", ec)) {
        std::string here = std::filesystem::absolute("arcon-data", ec).string();
        Notice(
            fmt::format("using the data folder {} found in the current folder (set ARCON_DATA or --data to "
                        "choose another)",
                        here));
        return here;
    }
    return settings::DefaultDataFolder(settings::ProcessEnvironment()).string();
}

OutputOptions& Output() {
    // The command-line flags are bound to fields of this object by reference, so it has to outlive
    // every parse; a function-local static does.
    static OutputOptions options;
    return options;
}

void AddJsonFlag(CLI::App* command) {
    command->add_flag("--json", Output().json, "Print the result as one JSON document on stdout");
}

void AddQuietFlags(CLI::App& app) {
    // CLI11 throws when an option name is added twice to one command, so a command that already
    // uses either name is left as it is.
    if (app.get_option_no_throw("--quiet") == nullptr && app.get_option_no_throw("-q") == nullptr)
        app.add_flag("-q,--quiet", Output().quiet, "Print no notices on stderr");
    // With an empty filter CLI11 returns all declared sub-commands, while the call without
    // arguments returns just the parsed ones. Commands registered after this walk get no quiet
    // flag.
    for (CLI::App* sub : app.get_subcommands({})) AddQuietFlags(*sub);
}

void Notice(const std::string& text) {
    static std::set<std::string> said;
    // Quiet is tested first, so a suppressed text is not remembered as said. The insertion fails
    // for a text already in the set, which is what drops repeats.
    if (Output().quiet || !said.insert(text).second) return;
    fmt::print(stderr, "arcon: {}\n", text);
}

void PrintJson(const std::string& json) {
    fmt::print("{}\n", json);
    std::fflush(stdout);
}

void ApplyNetworkBounds(const settings::Settings& s) {
    net::Bounds bounds;
    bounds.connectTimeoutSeconds = s.connectTimeoutSeconds;
    bounds.lowSpeedTimeSeconds = s.lowSpeedTimeSeconds;
    bounds.lowSpeedLimitBytesPerSecond = s.lowSpeedLimitBytesPerSecond;
    bounds.maxAnswerBytes = s.maxAnswerBytes;
    net::HttpClient::Shared().SetBounds(bounds);
}

Result<std::unique_ptr<local_services::LocalServices>> StartEmbeddedServices(const std::string& dataDir,
                                                                             int vwsRequestsPerSecond,
                                                                             bool featuresAhead) {
    local_services::LocalServicesOptions options;
    options.queryFeaturesAhead = featuresAhead;
    options.dataDir = dataDir;
    options.vwsRequestsPerSecond = vwsRequestsPerSecond;
    return local_services::LocalServices::Start(options);
}

publish::PublishSettings ConfiguredServices(const settings::Settings& s) {
    publish::PublishSettings target;
    target.vwsUrl = s.VwsAddress();
    target.accessKey = s.vwsAccessKey;
    target.secretKey = s.vwsSecretKey;
    target.contentUrl = s.contentUrl;
    target.contentLogin = s.contentLogin;
    target.contentPassword = s.contentPassword;
    return target;
}

void UseEmbeddedServices(publish::PublishSettings& target, const local_services::LocalServices& local,
                         EmbeddedParts parts) {
    // Address and credentials are replaced together for each chosen part, since the embedded
    // service has its own keys. With vws set and content not, the configured content address and
    // login stay.
    const local_services::ServiceCredentials& c = local.credentials();
    if (parts.vws) {
        target.vwsUrl = local.VwsUrl();
        target.accessKey = c.accessKey;
        target.secretKey = c.secretKey;
    }
    if (parts.content) {
        target.contentUrl = local.ContentUrl();
        target.contentLogin = c.login;
        target.contentPassword = c.password;
    }
}

CommandLogSink::~CommandLogSink() {
    if (set_) engine::DebugLog::SetSink(std::move(previous_));
}

void CommandLogSink::Set(engine::DebugLog::Sink sink) {
    engine::DebugLog::Sink previous = engine::DebugLog::SetSink(std::move(sink));
    // Only the first call keeps the sink it displaced. With A installed outside, setting B and
    // then C drops B, and the destructor puts A back.
    if (!set_) previous_ = std::move(previous);
    set_ = true;
}

engine::DebugLog::Sink CommandLogSink::Verbose(bool verbose) {
    // The flag is captured by value, so the sink stays valid after this function returns. Without
    // it the lines are swallowed, not passed to the earlier sink.
    return [verbose](std::string_view line) {
        if (verbose) fmt::print(stderr, "log: {}\n", line);
    };
}

}  // namespace arcon::app
