/*
 * Runs the `vws` sub-commands, which manage the targets of a recognition database and its
 * statistics. RegisterVwsCommand binds the arguments to one shared VwsOptions, and the chosen
 * command's function builds a VwsSession from it. The session loads the settings and the stored
 * configuration record, and connects to a service only when Client or Tools is first called.
 * Commands that change targets call the service first, then bring the record's target list into
 * line and Store it. The statistics commands work from that list, so its completeness flag decides
 * whether saving is allowed.
 */
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <unistd.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "local_services/local_services.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/image_conversion.h"
#include "platform/headless/headless_driver.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "platform/ui/label.h"
#include "vws/create_target_body.h"
#include "vws/request_pacer.h"
#include "vws/target_listing.h"
#include "vws/target_name_index.h"
#include "vws/target_update_body.h"
#include "vws/vuforia_tools.h"
#include "vws/vws_client.h"
#include "vws/vws_records.h"

namespace arcon::app {
namespace {

using vws::VuforiaTools;
using vws::VuforiaToolsConfiguration;
using vws::VwsClient;
using vws::VwsError;

// Filled by the parser for whichever sub-command runs. An optional field tells "not given" from a
// given value, which Update needs in order to leave the rest of a target as it is.
struct VwsOptions {
    std::string configFile;
    std::string dataDir;
    bool raw = false;
    bool verbose = false;
    bool yes = false;

    std::string id;
    std::string name;
    // Separate from `name`, which other sub-commands require: here an absent value means the name
    // stays.
    std::optional<std::string> newName;
    std::optional<float> width;
    std::string image;
    std::optional<std::string> imageToUpdate;
    bool inactive = false;
    std::optional<bool> active;
    std::optional<std::string> metadata;
    // Used by both `wait` and `test-upload`.
    double timeoutSeconds = 300;
    bool refresh = false;
    std::optional<bool> wideMode;
};

// Indented JSON of a parsed value, two spaces a level.
void AppendIndented(std::string& out, const json::Value& v, int depth) {
    // Members stand one level deeper than the closing bracket: at depth 0 they get two spaces and
    // the bracket none, at depth 1 four and two.
    const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
    const std::string outer(static_cast<size_t>(depth) * 2, ' ');
    if (v.IsObject() && !v.AsObject().empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : v.AsObject()) {
            // The comma goes before each member but the first, so none is left after the last.
            if (!first) out += ",\n";
            first = false;
            out += inner;
            json::Writer::AppendQuoted(out, key, json::Escaping::Utf8);
            out += ": ";
            AppendIndented(out, member, depth + 1);
        }
        out += "\n" + outer + "}";
    } else if (v.IsArray() && !v.AsArray().empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& element : v.AsArray()) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            AppendIndented(out, element, depth + 1);
        }
        out += "\n" + outer + "]";
    } else {
        // Empty objects and arrays come here too and stay on one line.
        out += json::ToJson(v);
    }
}

// One run of a `vws` sub-command: settings, the data folder, the configuration record, and on demand the
// typed client of the service (the configured one, or the embedded local service).
class VwsSession {
public:
    // Does only what every sub-command needs and contacts no service. Any problem ends the command
    // here, so a finished session has usable settings and a loaded record.
    VwsSession(std::string command, const VwsOptions& options)
        : sink_(CommandLogSink::Verbose(options.verbose)), command_(std::move(command)), options_(options) {
        auto loaded = LoadCommandSettings(options.configFile);
        if (!loaded) Exit(kExitUsage, loaded.error().message);
        settings_ = std::move(*loaded);
        dataDir_ = DataFolder(options.dataDir, settings_);
        // Set before the record is loaded, because Load is given only the keys and no path.
        fs::SetDataFolder(dataDir_);

        if (auto problem = VwsKeysProblem(settings_)) Exit(kExitUsage, *problem);

        auto config = VuforiaToolsConfiguration::Load(settings_.vwsAccessKey, settings_.vwsSecretKey);
        if (!config) Exit(kExitFailure, config.error().message);
        config_ = std::move(*config);
    }

    // The driver goes first, and with it the tool component on its canvas, so the component is
    // gone before the embedded service stops.
    ~VwsSession() {
        driver_.reset();
        if (local_) local_->Stop();
    }
    VwsSession(const VwsSession&) = delete;
    VwsSession& operator=(const VwsSession&) = delete;

    // Tools moves the record into the component, so it has to be reached through this method and
    // not through config_. A reference taken before the first call of Tools no longer refers to
    // the record in use.
    VuforiaToolsConfiguration& config() { return tools_ != nullptr ? tools_->vtc : config_; }

    // The client of the service: the configured one, or the embedded local service.
    VwsClient& Client() {
        // Connects once and then returns the same client, so lastAnswer refers to the latest
        // request of the session. Commands that need only stored data never come here and start no
        // service.
        if (client_) return *client_;
        vws::VwsEndpoint endpoint;
        if (settings_.HasVwsKeys()) {
            endpoint = {settings_.VwsAddress(), settings_.vwsAccessKey, settings_.vwsSecretKey};
        } else {
            auto started = StartEmbeddedServices(dataDir_, /*vwsRequestsPerSecond=*/15);
            if (!started)
                Exit(kExitFailure, "the embedded local service did not start: " + started.error().message);
            local_ = std::move(*started);
            endpoint = {local_->VwsUrl(), local_->credentials().accessKey, local_->credentials().secretKey};
            Notice(fmt::format("no VWS keys configured; using the embedded local service at {} (data in {})",
                               endpoint.url, dataDir_));
        }
        // Applied before the client is created and sends its first request.
        ApplyNetworkBounds(settings_);
        client_.emplace(std::move(endpoint));
        return *client_;
    }

    // The tool component, for the test upload with its summary poll.
    VuforiaTools& Tools() {
        // Order matters: the client comes first because its endpoint supplies the keys and
        // address, then the component is created, and then the record is moved into it. From the
        // second call on, the same component is returned.
        if (tools_ != nullptr) return *tools_;
        VwsClient& c = Client();
        driver_ = std::make_unique<headless::HeadlessDriver>();
        tools_ = driver_->canvas().CreateChild("VuforiaTools")->AddComponent<VuforiaTools>();
        tools_->vtc = std::move(config_);
        // The endpoint's keys replace those in the record, since with the embedded service they
        // are its own and not the configured ones.
        tools_->vtc.accessKey = c.endpoint().accessKey;
        tools_->vtc.secretKey = c.endpoint().secretKey;
        tools_->SetUrl(c.endpoint().url);
        driver_->RunFrame();  // set-up: the keys go from the record into the component
        return *tools_;
    }

    // Valid only after Tools has been called, which creates the driver.
    headless::HeadlessDriver& driver() { return *driver_; }
    const std::string& dataDir() const { return dataDir_; }

    // Writes whichever record is current. A failure ends the command, so callers need no check.
    void Store() {
        if (auto r = config().Store(); !r) Exit(kExitFailure, r.error().message);
    }

    // Ends the command with the status and one line on stderr.
    [[noreturn]] void Exit(int code, const std::string& message) {
        fmt::print(stderr, "arcon vws {}: {}\n", command_, message);
        std::fflush(stdout);
        ExitWith(code);
    }
    [[noreturn]] void Fail(const VwsError& error) { Exit(kExitFailure, error.message); }

    // Prints an answer: --json as one compact document, --raw as received, else indented.
    void PrintAnswer(const std::string& answer) {
        // An answer that is not JSON is still printed: with --json it is wrapped as a JSON string,
        // so the output remains one document, and otherwise it appears as it came.
        auto value = json::Parse(answer);
        if (Output().json) {
            PrintJson(value ? json::ToJson(*value) : json::ToJson(json::Value(answer)));
            return;
        }
        if (options_.raw || !value) {
            fmt::print("{}\n", answer);
            return;
        }
        std::string out;
        AppendIndented(out, *value, 0);
        fmt::print("{}\n", out);
    }

    // Refreshes one target's entry after a change: replaced in place, appended when new, dropped when the
    // service does not hold the target. A refresh that fails leaves the list marked incomplete.
    void RefreshEntry(const std::string& id) {
        auto& list = config().targetSummaryList;
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const vws::VtTargetSummary& s) { return s.target_id == id; });
        auto summary = vws::ListedSummary(Client(), id);
        if (!summary) {
            // Only a clear answer that the target is unknown removes the entry; any other error
            // proves nothing about the target.
            if (summary.error().IsUnknownTarget()) {
                if (found != list.end()) list.erase(found);
            } else {
                // StatsSave refuses to run while this is false. The command itself goes on,
                // because the change at the service has already been made.
                config().targetListComplete = false;
            }
            return;
        }
        if (found != list.end()) {
            // The history is carried over before the entry is overwritten, as the assignment would
            // otherwise replace it with the fresh summary's.
            summary->recoRecords = std::move(found->recoRecords);
            *found = std::move(*summary);
        } else {
            list.push_back(std::move(*summary));
        }
    }

    // A listing: replaces the stored list only when it is whole; a failed or broken-off listing leaves
    // the last good one as it was.
    void ListAll() {
        // Fetches everything into a separate result first and touches the record only after that
        // has succeeded. Callers can rely on a whole list afterwards, since a failure does not
        // return.
        VwsClient& c = Client();
        vws::RequestPacer pacer(VuforiaTools::kListingRequestsPerSecond);
        c.SetPacer(&pacer);
        // Progress is shown only to a person watching: not when stderr is redirected, and not in
        // quiet mode.
        const bool terminal = ::isatty(STDERR_FILENO) != 0 && !Output().quiet;
        bool progressShown = false;
        vws::ListingProgress progress;
        if (terminal)
            progress = [&](size_t done, size_t total) {
                // The carriage return makes each count overwrite the one before on the same line.
                fmt::print(stderr, "\r{}/{}", done, total);
                std::fflush(stderr);
                progressShown = true;
            };
        auto listed = vws::ListTargetSummaries(c, progress);
        // The client outlives this method and the pacer does not, so the pointer is cleared as
        // soon as the listing ends, before its result is looked at.
        c.SetPacer(nullptr);
        if (progressShown) fmt::print(stderr, "\n");
        if (!listed) Exit(kExitFailure, listed.error().message + "; the last good target list is kept");
        // The histories live in the save file; the entries keep theirs in memory as well.
        for (vws::VtTargetSummary& s : *listed) {
            for (vws::VtTargetSummary& old : config().targetSummaryList)
                if (old.target_id == s.target_id) s.recoRecords = std::move(old.recoRecords);
        }
        config().targetSummaryList = std::move(*listed);
        config().targetListComplete = true;
        Store();
    }

private:
    // Restores the debug-log sink last, also when the constructor ends the command.
    CommandLogSink sink_;
    std::string command_;
    // Refers to the caller's options, which must outlive the session.
    const VwsOptions& options_;
    settings::Settings settings_;
    std::string dataDir_;
    // Moved from once Tools has run; config() picks the right one.
    VuforiaToolsConfiguration config_;
    std::unique_ptr<local_services::LocalServices> local_;
    // Empty until Client is first called.
    std::optional<VwsClient> client_;
    std::unique_ptr<headless::HeadlessDriver> driver_;
    // Owned by the driver's canvas, not by the session, so it must not be used once driver_ has
    // been reset.
    VuforiaTools* tools_ = nullptr;
};

// The summary is stored in the record and the service's own text is printed.
void Summary(const VwsOptions& o) {
    VwsSession s("summary", o);
    auto summary = s.Client().DatabaseSummary();
    if (!summary) s.Fail(summary.error());
    // The database name names the statistics files.
    s.config().accountSummary = *summary;
    s.Store();
    s.PrintAnswer(s.Client().lastAnswer());
}

void List(const VwsOptions& o) {
    VwsSession s("list", o);
    s.ListAll();
    // ListAll returns only on success, so this is the complete, current list.
    const auto& list = s.config().targetSummaryList;
    if (Output().json) {
        json::Writer w;
        w.BeginObject().Key("targets").BeginArray();
        for (const vws::VtTargetSummary& t : list) {
            w.BeginObject()
                .Key("target_id")
                .String(t.target_id)
                .Key("name")
                .String(t.target_name)
                .Key("status")
                .String(t.status)
                .Key("active_flag")
                .Bool(t.active_flag)
                .Key("tracking_rating")
                .Int(t.tracking_rating)
                .Key("upload_date")
                .String(t.upload_date)
                .Key("total_recos")
                .Int(t.total_recos)
                .EndObject();
        }
        w.EndArray().EndObject();
        PrintJson(w.text());
        return;
    }
    for (const vws::VtTargetSummary& t : list) fmt::print("{}\t{}\n", t.target_id, t.target_name);
}

// The typed result serves only as the check for success. What is printed is the answer itself, so
// a field that the typed record does not hold is shown too.
void Target(const VwsOptions& o) {
    VwsSession s("target", o);
    if (auto r = s.Client().Target(o.id); !r) s.Fail(r.error());
    s.PrintAnswer(s.Client().lastAnswer());
}

void TargetSummary(const VwsOptions& o) {
    VwsSession s("target-summary", o);
    if (auto r = s.Client().TargetSummary(o.id); !r) s.Fail(r.error());
    s.PrintAnswer(s.Client().lastAnswer());
}

void Duplicates(const VwsOptions& o) {
    VwsSession s("duplicates", o);
    if (auto r = s.Client().Duplicates(o.id); !r) s.Fail(r.error());
    s.PrintAnswer(s.Client().lastAnswer());
}

void Add(const VwsOptions& o) {
    VwsSession s("add", o);
    VwsClient& client = s.Client();
    // The tool's duplicate check: a listed name, in any case, is refused before any upload.
    for (const vws::VtTargetSummary& t : s.config().targetSummaryList)
        if (vws::LoweredName(t.target_name) == vws::LoweredName(o.name))
            s.Exit(kExitFailure, fmt::format("a target named '{}' exists already", o.name));
    // Reads the picture's bytes as they are; nothing is decoded or converted here, and they travel
    // as Base64 inside the request.
    auto bytes = fs::ReadText(o.image);
    if (!bytes) s.Exit(kExitFailure, fmt::format("{}: {}", o.image, bytes.error().message));
    auto created = client.CreateTarget(vws::CreateTargetBody(
        o.name, o.width.value_or(1.0f), crypto::Base64Encode(*bytes), !o.inactive, o.metadata.value_or("")));
    if (!created) {
        if (created.error().IsNameTaken())
            s.Exit(kExitFailure, fmt::format("a target named '{}' exists already", o.name));
        s.Fail(created.error());
    }
    // Puts the new target into the stored list without a full listing. The target exists by now,
    // so a refresh that fails does not fail the command.
    s.RefreshEntry(created->target_id);
    s.Store();
    if (Output().json) {
        json::Writer w;
        w.BeginObject().Key("target_id").String(created->target_id).Key("name").String(o.name).EndObject();
        PrintJson(w.text());
        return;
    }
    // The id stands alone on stdout, so a script can pass it on to `wait` or `update`.
    fmt::print("{}\n", created->target_id);
}

void Update(const VwsOptions& o) {
    VwsSession s("update", o);
    VwsClient& client = s.Client();
    // These defaults never reach the service: whichever value was not given is replaced from the
    // target's record below. With only --name given, for example, the record is fetched and both
    // its width and its flag are sent back unchanged. With --width and --active both given, the
    // extra request is saved.
    float width = o.width.value_or(0);
    bool active = o.active.value_or(true);
    // The update body always carries width and active flag: what is not given stays as the service has it.
    if (!o.width || !o.active) {
        auto record = client.Target(o.id);
        if (!record) s.Fail(record.error());
        if (!o.width) width = record->target_record.width;
        if (!o.active) active = record->target_record.active_flag;
    }
    // Left empty when no picture is given, as are the name and metadata options, so the body
    // builder can tell what was not asked for.
    std::optional<std::string> image;
    if (o.imageToUpdate) {
        auto bytes = fs::ReadText(*o.imageToUpdate);
        if (!bytes) s.Exit(kExitFailure, fmt::format("{}: {}", *o.imageToUpdate, bytes.error().message));
        image = crypto::Base64Encode(*bytes);
    }
    auto updated =
        client.UpdateTarget(o.id, vws::BuildTargetUpdateBody(o.newName, width, image, active, o.metadata));
    if (!updated) s.Fail(updated.error());
    // Copied now because RefreshEntry sends another request through the same client, which would
    // replace the last answer with its own.
    const std::string answer = client.lastAnswer();
    s.RefreshEntry(o.id);
    s.Store();
    s.PrintAnswer(answer);
}

// Asks on the terminal; false for anything but y or yes.
bool Confirm(const std::string& question) {
    // The question goes to stderr, so redirected output holds only the result.
    fmt::print(stderr, "{} [y/N] ", question);
    std::fflush(stderr);
    std::string line;
    // The end of input counts as no.
    if (!std::getline(std::cin, line)) return false;
    // The answer must match exactly: "YES" or "y " is a refusal, and the Russian "да" is accepted.
    return line == "y" || line == "Y" || line == "yes" || line == "да";
}

void Delete(const VwsOptions& o) {
    VwsSession s("delete", o);
    if (!o.yes) {
        // Without a terminal nobody can answer, so the command stops before contacting the service
        // instead of taking an answer from piped input.
        if (::isatty(STDIN_FILENO) == 0)
            s.Exit(kExitUsage, "deleting a target cannot be undone: add --yes to delete without a question");
        std::string name;
        // The name comes from the stored list and only helps the reader recognise the target. For
        // an id not listed there, the question shows the id alone.
        for (const vws::VtTargetSummary& t : s.config().targetSummaryList)
            if (t.target_id == o.id) name = " '" + t.target_name + "'";
        if (!Confirm(
                fmt::format("Delete target {}{} from the VWS database? This cannot be undone.", o.id, name)))
            s.Exit(kExitFailure, "not deleted");
    }
    auto deleted = s.Client().DeleteTarget(o.id);
    if (!deleted) s.Fail(deleted.error());
    // Done only after the service has confirmed the deletion, so a failed request leaves the
    // stored list as it was.
    std::erase_if(s.config().targetSummaryList,
                  [&](const vws::VtTargetSummary& t) { return t.target_id == o.id; });
    s.Store();
    if (Output().json) {
        json::Writer w;
        w.BeginObject().Key("deleted").String(o.id).EndObject();
        PrintJson(w.text());
        return;
    }
    fmt::print("Deleted\n");
}

// Polls every three seconds until the status is final. A failed request ends the wait at once and
// is not tried again.
void Wait(const VwsOptions& o) {
    VwsSession s("wait", o);
    VwsClient& client = s.Client();
    // The steady clock is used so that a change of the system time cannot shorten or lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeoutSeconds);
    while (true) {
        auto summary = client.TargetSummary(o.id);
        if (!summary) s.Fail(summary.error());
        if (summary->status == "success") {
            s.PrintAnswer(client.lastAnswer());
            return;
        }
        if (summary->status == "failed") {
            // The answer is printed for a failed target too, before the command ends with the
            // failure status.
            s.PrintAnswer(client.lastAnswer());
            s.Exit(kExitFailure, fmt::format("target {} failed processing", o.id));
        }
        // Gives up as soon as the next poll would fall after the deadline, instead of sleeping
        // first. With a timeout of 10 s the polls come at about 0, 3, 6 and 9 s, and the last one
        // ends the wait because 12 is past 10. A timeout under 3 s means a single poll.
        if (std::chrono::steady_clock::now() + std::chrono::seconds(3) > deadline)
            s.Exit(kExitFailure,
                   fmt::format("target {} still '{}' after {} s", o.id, summary->status, o.timeoutSeconds));
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
}

// The keys appear only in the JSON form; plain output is one path a line in the order given.
void PrintPaths(const std::vector<std::pair<std::string, std::string>>& paths) {
    if (Output().json) {
        json::Writer w;
        w.BeginObject();
        for (const auto& [key, path] : paths) w.Key(key).String(path);
        w.EndObject();
        PrintJson(w.text());
        return;
    }
    for (const auto& [key, path] : paths) fmt::print("{}\n", path);
}

void StatsSave(const VwsOptions& o) {
    VwsSession s("stats save", o);
    // A listing that fails ends the command here, so nothing is saved from it.
    if (o.refresh) s.ListAll();
    // A save over a missing or partial list would drop the history of every target not in it.
    if (!s.config().targetListComplete)
        s.Exit(kExitFailure,
               "the target list is missing or incomplete, and saving over it would drop recognition "
               "history: run 'arcon vws list' first (or add --refresh)");
    if (auto r = s.config().SaveRecoData(); !r) s.Exit(kExitFailure, r.error().message);
    s.Store();
    PrintPaths({{"save_file", s.config().SaveFilePath().string()}});
}

// Works from stored data alone and never connects to a service.
void StatsExport(const VwsOptions& o) {
    VwsSession s("stats export", o);
    if (auto r = s.config().ExportToCSV(); !r) s.Exit(kExitFailure, r.error().message);
    PrintPaths(
        {{"csv", s.config().CsvPath().string()}, {"transposed_csv", s.config().TransposeCsvPath().string()}});
}

// Drives the tool component by hand: it sets the fields the component works with, starts the
// upload, and runs frames until no task is left. The outcome is then read from the component and
// from the label it writes to.
void TestUpload(const VwsOptions& o) {
    VwsSession s("test-upload", o);
    // Loaded before Tools is called, so an unreadable picture ends the command before any service
    // is started.
    auto picture = graphics::LoadPictureFile(o.image);
    if (!picture) s.Exit(kExitFailure, fmt::format("{}: {}", o.image, picture.error().message));
    VuforiaTools& tools = s.Tools();
    auto* label = s.driver().canvas().CreateChild("TrackingRating")->AddComponent<ui::Label>();
    // Label and picture have to be in place before the upload is started below.
    tools.text = label;
    tools.texture = std::move(*picture);
    tools.TestTestMethod(o.name);
    // The frame loop runs at the pace of the wall clock, so the poll waits its 3 s for real.
    constexpr double kFrameSeconds = 0.1;
    // Each round sleeps 0.1 s and then advances the engine by 0.1 s, so a 3 s wait in the
    // component takes 30 frames and about 3 s of real time.
    s.driver().SetFrameSeconds(kFrameSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeoutSeconds);
    while (tools.RunningTaskCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            s.Exit(kExitFailure, "the summary poll did not end in time");
        std::this_thread::sleep_for(std::chrono::duration<double>(kFrameSeconds));
        s.driver().RunFrame();
    }
    // Two failures are told apart: without an id no target was created, while an id with an empty
    // label means that the target exists but brought no rating.
    if (tools.testTargetId().empty())
        s.Exit(kExitFailure, tools.lastError() ? tools.lastError()->message : "the upload did not succeed");
    if (label->text.empty()) {
        if (tools.lastError()) s.Fail(*tools.lastError());
        s.Exit(kExitFailure, fmt::format("target {} ended '{}' without a rating", tools.testTargetId(),
                                         tools.testTargetSummary().status));
    }
    if (Output().json) {
        json::Writer w;
        w.BeginObject()
            .Key("target_id")
            .String(tools.testTargetId())
            .Key("tracking_rating")
            .Int(tools.testTargetSummary().tracking_rating)
            .EndObject();
        PrintJson(w.text());
        return;
    }
    fmt::print("{}\n", label->text);
}

// Needs no service. The record is written only when an option was given, so merely showing it
// changes nothing on disk.
void Config(const VwsOptions& o) {
    VwsSession s("config", o);
    if (o.wideMode) {
        s.config().wideMode = *o.wideMode;
        s.Store();
    }
    if (Output().json) {
        json::Writer w;
        w.BeginObject()
            .Key("access_key_set")
            .Bool(!s.config().accessKey.empty())
            .Key("secret_key_set")
            .Bool(!s.config().secretKey.empty())
            .Key("wide_mode")
            .Bool(s.config().wideMode)
            .EndObject();
        PrintJson(w.text());
        return;
    }
    fmt::print("{}", s.config().EditingForm());
}

}  // namespace

void RegisterVwsCommand(CLI::App& app) {
    // Parsing and the callbacks happen after this function has returned. Each callback holds a
    // share of the options, which keeps alive both the bound fields and the reference inside
    // VwsSession.
    auto o = std::make_shared<VwsOptions>();
    CLI::App* vws =
        app.add_subcommand("vws", "The VWS tool: targets of the cloud database and recognition statistics");
    // Exactly one sub-command must be given.
    vws->require_subcommand(1);
    // Lets options of `vws` stand after the sub-command, as in "vws list --raw". CLI11 hands this
    // setting down when a sub-command is created, so it is set before any are added.
    vws->fallthrough();
    vws->add_option("--config", o->configFile,
                    "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    vws->add_option("--data", o->dataDir, "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    vws->add_flag("--raw", o->raw, "Print answers as received instead of indented");
    vws->add_flag("--verbose", o->verbose, "Write the debug log to stderr");
    AddJsonFlag(vws);

    // Turns a plain command function into the callback without arguments that CLI11 expects.
    auto run = [o](void (*fn)(const VwsOptions&)) { return [o, fn] { fn(*o); }; };
    auto positiveWidth = CLI::PositiveNumber;

    vws->add_subcommand("summary", "The database summary (also kept for the statistics file names)")
        ->callback(run(Summary));
    vws->add_subcommand("list", "Every target: its id, a tab and its name, in listing order")
        ->callback(run(List));

    CLI::App* target = vws->add_subcommand("target", "One target's record");
    // Several sub-commands bind the same field. They cannot collide, because only one sub-command
    // runs at a time.
    target->add_option("ID", o->id, "Target id")->required();
    target->callback(run(Target));

    CLI::App* targetSummary = vws->add_subcommand("target-summary", "One target's summary");
    targetSummary->add_option("ID", o->id, "Target id")->required();
    targetSummary->callback(run(TargetSummary));

    CLI::App* duplicates = vws->add_subcommand("duplicates", "Targets similar to one target");
    duplicates->add_option("ID", o->id, "Target id")->required();
    duplicates->callback(run(Duplicates));

    CLI::App* add = vws->add_subcommand("add", "Create a target from a picture file; prints its id");
    add->add_option("--name", o->name, "Target name")->required();
    // The file is checked during parsing, so a wrong path is reported before a session is built.
    add->add_option("--image", o->image, "PNG or JPEG file")->required()->check(CLI::ExistingFile);
    add->add_option("--width", o->width, "Target width (default 1)")->check(positiveWidth);
    add->add_flag("--inactive", o->inactive, "Create the target inactive");
    add->add_option("--metadata", o->metadata, "Application metadata (Base64)");
    add->callback(run(Add));

    CLI::App* update = vws->add_subcommand("update", "Change a target; what is not given stays");
    update->add_option("ID", o->id, "Target id")->required();
    // Bound to newName, not `name`, so leaving it out can be told from giving a value.
    update->add_option("--name", o->newName, "New name");
    update->add_option("--width", o->width, "New width")->check(positiveWidth);
    update->add_option("--image", o->imageToUpdate, "New PNG or JPEG file")->check(CLI::ExistingFile);
    update->add_option("--active", o->active, "true or false");
    update->add_option("--metadata", o->metadata, "New application metadata (Base64)");
    update->callback(run(Update));

    CLI::App* del = vws->add_subcommand("delete", "Delete a target (asks first on a terminal)");
    del->add_option("ID", o->id, "Target id")->required();
    del->add_flag("-y,--yes", o->yes, "Delete without asking (needed when not on a terminal)");
    del->callback(run(Delete));

    CLI::App* wait = vws->add_subcommand("wait", "Poll a target's summary until it is 'success' or 'failed'");
    wait->add_option("ID", o->id, "Target id")->required();
    wait->add_option("--timeout", o->timeoutSeconds, "Seconds to wait at most (default 300)")
        ->check(CLI::PositiveNumber);
    wait->callback(run(Wait));

    CLI::App* stats = vws->add_subcommand("stats", "Recognition statistics");
    // `stats` does nothing by itself; one of its own sub-commands has to follow.
    stats->require_subcommand(1);
    CLI::App* save = stats->add_subcommand(
        "save", "Add today's counts of the listed targets to the save file (after 'arcon vws list')");
    save->add_flag("--refresh", o->refresh, "List the targets first, for current counts");
    save->callback(run(StatsSave));
    stats->add_subcommand("export", "Write the CSV and the transposed CSV; prints both paths")
        ->callback(run(StatsExport));

    CLI::App* testUpload =
        vws->add_subcommand("test-upload", "Upload a picture as an inactive test target and show its rating");
    testUpload->add_option("NAME", o->name, "Target name")->required();
    testUpload->add_option("--image", o->image, "PNG or JPEG file")->required()->check(CLI::ExistingFile);
    testUpload->add_option("--timeout", o->timeoutSeconds, "Seconds to wait at most (default 300)")
        ->check(CLI::PositiveNumber);
    testUpload->callback(run(TestUpload));

    CLI::App* config = vws->add_subcommand("config", "Show (and edit) the tool's configuration record");
    config->add_option("--wide-mode", o->wideMode, "true or false");
    config->callback(run(Config));

    RegisterVwsQueryCommand(*vws);
}

}  // namespace arcon::app
