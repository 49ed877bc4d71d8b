/*
 * Runs `arcon vws query`: sends one picture to a recognition query service and prints the matches.
 * RegisterVwsQueryCommand binds the options to a shared QueryOptions, and the parser's callback
 * hands them to RunQuery. RunQuery loads the settings, reads the picture, picks the configured
 * service or starts an embedded one, then queries and prints. Results go to stdout, while notices
 * and errors go to stderr, so output can be piped.
 */
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "platform/fs/file_system.h"
#include "recognition/recognizer.h"
#include "vws/vwq_client.h"

namespace arcon::app {

namespace {

struct QueryOptions {
    std::string picture;
    int maxResults = 1;
    std::string targetData = "top";
    bool json = false;
};

// Callers dereference their results straight after the failure check, without an else branch, so
// this must not return; that relies on ExitWith never coming back.
[[noreturn]] void Fail(int code, const std::string& message) {
    fmt::print(stderr, "arcon vws query: {}\n", message);
    ExitWith(code);
}

// An option of the parent `vws` command (--config, --data, --verbose), given before or after `query`.
std::string ParentText(const CLI::App& query, const char* name) {
    // A parent without this option and an option that was not given both yield an empty string, so
    // callers cannot tell the two apart.
    const CLI::Option* option = query.get_parent()->get_option_no_throw(name);
    return option != nullptr && option->count() > 0 ? option->as<std::string>() : std::string();
}

void RunQuery(const CLI::App& command, const QueryOptions& o) {
    // Declared first so that the sink lives until RunQuery ends. Unlike ParentText, get_option
    // throws when the name is unknown, so the parent command must declare `--verbose`.
    CommandLogSink sink(CommandLogSink::Verbose(command.get_parent()->get_option("--verbose")->as<bool>()));
    auto loaded = LoadCommandSettings(ParentText(command, "--config"));
    if (!loaded) Fail(kExitUsage, loaded.error().message);
    const settings::Settings& s = *loaded;
    // A query URL without keys would otherwise fall into the embedded branch below and be silently
    // ignored, so it is rejected as a usage error.
    if (!s.HasVwsClientKeys() && !s.vwqUrl.empty())
        Fail(kExitUsage,
             "ARCON_VWQ_URL is set but the client keys are not: set ARCON_VWS_CLIENT_ACCESS_KEY and "
             "ARCON_VWS_CLIENT_SECRET_KEY, or unset ARCON_VWQ_URL to use the embedded local service");

    // Read before a service is chosen, so a wrong path fails without starting the embedded one.
    auto picture = fs::ReadText(o.picture);
    if (!picture) Fail(kExitFailure, fmt::format("{}: {}", o.picture, picture.error().message));

    vws::VwqEndpoint endpoint;
    // Declared outside the branch because the embedded service must outlive the query; it stays
    // null when client keys are configured.
    std::unique_ptr<local_services::LocalServices> local;
    if (s.HasVwsClientKeys()) {
        endpoint = {s.VwqAddress(), s.vwsClientAccessKey, s.vwsClientSecretKey};
    } else {
        // The embedded service recognises with the module loaded on demand; without it every query fails,
        // so say why here rather than pass on its bare error answer.
        if (auto recognizer = recognition::LoadRecognizer(); !recognizer)
            Fail(kExitFailure,
                 "the embedded local query service cannot recognise pictures: " + recognizer.error().message);
        const std::string dataDir = DataFolder(ParentText(command, "--data"), s);
        auto started = StartEmbeddedServices(dataDir);
        if (!started)
            Fail(kExitFailure, "the embedded local service did not start: " + started.error().message);
        local = std::move(*started);
        endpoint = {local->QueryUrl(), local->credentials().clientAccessKey,
                    local->credentials().clientSecretKey};
        fmt::print(
            stderr,
            "arcon: no VWS client keys configured; using the embedded local query service at {} (data in "
            "{})\n",
            endpoint.url, dataDir);
    }
    ApplyNetworkBounds(s);

    vws::VwqQuery query;
    // The contents are moved out, so `picture` must not be read after this; later messages use the
    // path in `o.picture`.
    query.image = std::move(*picture);
    query.maxResults = o.maxResults;
    // Any text but "none" and "all" maps to Top; the IsMember check at registration admits just
    // "top" besides them.
    query.targetData = o.targetData == "none"  ? vws::TargetDataMode::None
                       : o.targetData == "all" ? vws::TargetDataMode::All
                                               : vws::TargetDataMode::Top;
    vws::VwqClient client(endpoint);
    auto answer = client.Query(query);
    // Stopped before the answer is examined, so the failure exit below also leaves the service
    // stopped.
    if (local) local->Stop();
    if (!answer) Fail(kExitFailure, answer.error().message);

    if (o.json) {
        fmt::print("{}\n", answer->text);
    } else {
        // A match without data still gets its tab: id `abc` prints as `abc`, a tab and an empty
        // name, which keeps two columns per line.
        for (const auto& match : answer->results)
            fmt::print("{}\t{}\n", match.targetId, match.data ? match.data->name : std::string());
    }
    // No match is not a failure: the command returns normally and adds this note on stderr, also
    // with `--json`.
    if (answer->results.empty())
        fmt::print(stderr, "arcon vws query: no target recognised in {}\n", o.picture);
}

}  // namespace

void RegisterVwsQueryCommand(CLI::App& vws) {
    // The parser writes into these fields after this function has returned; the callback's copy of
    // the pointer keeps them alive until then.
    auto o = std::make_shared<QueryOptions>();
    CLI::App* query = vws.add_subcommand("query",
                                         "Recognise a picture (JPEG or PNG) with the query service; prints "
                                         "each match's id, a tab and its name");
    query->add_option("PICTURE", o->picture, "The photo to recognise")->required();
    query->add_option("--max-results", o->maxResults, "Matches to return, 1 to 50 (default 1)")
        ->check(CLI::Range(1, 50));
    query
        ->add_option("--target-data", o->targetData,
                     "Which matches carry their name and metadata (default top)")
        ->check(CLI::IsMember({"top", "none", "all"}));
    query->add_flag("--json", o->json, "Print the service's answer as received");
    query->callback([query, o] { RunQuery(*query, *o); });
}

}  // namespace arcon::app
