#include <chrono>
#include <cstdio>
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
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/image_conversion.h"
#include "platform/headless/headless_driver.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "platform/ui/label.h"
#include "local_services/local_services.h"
#include "vws/vuforia_tools.h"
#include "vws/vws_records.h"

namespace arcon::app {
namespace {

using vws::VuforiaTools;
using vws::VuforiaToolsConfiguration;

struct VwsOptions {
    std::string configFile;
    std::string dataDir;
    bool raw = false;
    bool verbose = false;

    std::string id;
    std::string name;
    std::optional<std::string> newName;
    std::optional<float> width;
    std::string image;
    std::optional<std::string> imageToUpdate;
    bool inactive = false;
    std::optional<bool> active;
    std::optional<std::string> metadata;
    double timeoutSeconds = 300;
    bool refresh = false;
    std::optional<bool> wideMode;
};

// One run of a `vws` sub-command: settings, the data folder, the configuration record, and on demand the
// service connection (the configured one, or the embedded local service) with the tool component.
class VwsSession {
public:
    VwsSession(std::string command, const VwsOptions& options)
        : command_(std::move(command)), options_(options) {
        sink_.Set([this](std::string_view line) {
            // A refused request is the cause; the unreadable answer reported after it is only its effect.
            if (line.starts_with("requestError: "))
                lastError_ = std::string(line.substr(line.find(": ") + 2));
            else if ((line.starts_with("uploadError: ") || line.starts_with("imageError: ")) &&
                     lastError_.empty())
                lastError_ = std::string(line.substr(line.find(": ") + 2));
            if (options_.verbose) fmt::print(stderr, "{}\n", line);
        });

        auto loaded = LoadCommandSettings(options.configFile);
        if (!loaded) Exit(kExitUsage, loaded.error().message);
        settings_ = std::move(*loaded);
        dataDir_ = DataFolder(options.dataDir, settings_);
        fs::SetDataFolder(dataDir_);

        if (auto problem = VwsKeysProblem(settings_)) Exit(kExitUsage, *problem);

        auto config = VuforiaToolsConfiguration::Load(settings_.vwsAccessKey, settings_.vwsSecretKey);
        if (!config) Exit(kExitFailure, config.error().message);
        config_ = std::move(*config);
    }

    ~VwsSession() {
        driver_.reset();
        if (local_) local_->Stop();
    }
    VwsSession(const VwsSession&) = delete;
    VwsSession& operator=(const VwsSession&) = delete;

    VuforiaToolsConfiguration& config() { return tools_ != nullptr ? tools_->vtc : config_; }

    // The tool, connected to the service.
    VuforiaTools& Tools() {
        if (tools_ != nullptr) return *tools_;
        std::string url;
        if (settings_.HasVwsKeys()) {
            url = settings_.VwsAddress();
        } else {
            auto started = StartEmbeddedServices(dataDir_, /*vwsRequestsPerSecond=*/15);
            if (!started)
                Exit(kExitFailure, "the embedded local service did not start: " + started.error().message);
            local_ = std::move(*started);
            url = local_->VwsUrl();
            config_.accessKey = local_->credentials().accessKey;
            config_.secretKey = local_->credentials().secretKey;
            fmt::print(stderr,
                       "arcon: no VWS keys configured; using the embedded local service at {} (data in {})\n",
                       url, dataDir_);
        }
        ApplyNetworkBounds(settings_);

        driver_ = std::make_unique<headless::HeadlessDriver>();
        tools_ = driver_->canvas().CreateChild("VuforiaTools")->AddComponent<VuforiaTools>();
        tools_->vtc = std::move(config_);
        tools_->SetUrl(url);
        driver_->RunFrame();  // set-up: the keys go from the record into the component
        return *tools_;
    }

    headless::HeadlessDriver& driver() { return *driver_; }

    void Store() {
        if (auto r = config().Store(); !r) Exit(kExitFailure, r.error().message);
    }

    // Ends the command with the status and one line on stderr.
    [[noreturn]] void Exit(int code, const std::string& message) {
        fmt::print(stderr, "arcon vws {}: {}\n", command_, message);
        ExitWith(code);
    }

    // The reason of the last failed request, for the one line on stderr.
    std::string FailureReason() const {
        return lastError_.empty() ? std::string("the service refused the request") : lastError_;
    }

    // Prints an answer: indented JSON, or as received with --raw; "fail" ends the command with status 1.
    void PrintAnswer(const std::string& answer) {
        if (answer == "fail") Exit(kExitFailure, FailureReason());
        if (options_.raw) {
            fmt::print("{}\n", answer);
            return;
        }
        auto value = json::Parse(answer);
        if (!value) {
            fmt::print("{}\n", answer);
            return;
        }
        std::string out;
        AppendIndented(out, *value, 0);
        fmt::print("{}\n", out);
    }

private:
    static void AppendIndented(std::string& out, const json::Value& v, int depth) {
        const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
        const std::string outer(static_cast<size_t>(depth) * 2, ' ');
        if (v.IsObject() && !v.AsObject().empty()) {
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : v.AsObject()) {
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
            out += json::ToJson(v);
        }
    }

    // Restores the debug-log sink last, also when the constructor ends the command.
    CommandLogSink sink_;
    std::string command_;
    const VwsOptions& options_;
    std::string lastError_;
    settings::Settings settings_;
    std::string dataDir_;
    VuforiaToolsConfiguration config_;
    std::unique_ptr<local_services::LocalServices> local_;
    std::unique_ptr<headless::HeadlessDriver> driver_;
    VuforiaTools* tools_ = nullptr;
};

void Summary(const VwsOptions& o) {
    VwsSession s("summary", o);
    std::string answer = s.Tools().GetAccountSummary();
    // The database name names the statistics files.
    if (auto summary = json::Read<vws::VuforiaAccountSummary>(answer)) {
        s.config().accountSummary = std::move(*summary);
        s.Store();
    }
    s.PrintAnswer(answer);
}

void List(const VwsOptions& o) {
    VwsSession s("list", o);
    VuforiaTools& tools = s.Tools();
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    if (terminal) {
        tools.listingProgress = [](size_t done, size_t total) {
            fmt::print(stderr, "\r{}/{}", done, total);
            std::fflush(stderr);
        };
    }
    auto names = tools.GetAllTargetNames();
    if (terminal && !tools.vtc.targetSummaryList.empty()) fmt::print(stderr, "\n");
    // What was read is kept even when the listing broke off.
    s.Store();
    if (!names) s.Exit(kExitFailure, names.error().message);
    for (const vws::VtTargetSummary& t : tools.vtc.targetSummaryList)
        fmt::print("{}\t{}\n", t.target_id, t.target_name);
}

void Target(const VwsOptions& o) {
    VwsSession s("target", o);
    s.PrintAnswer(s.Tools().ReturnCharacterName(o.id));
}

void TargetSummary(const VwsOptions& o) {
    VwsSession s("target-summary", o);
    s.PrintAnswer(s.Tools().GetTargetSummary(o.id));
}

void Duplicates(const VwsOptions& o) {
    VwsSession s("duplicates", o);
    s.PrintAnswer(s.Tools().CheckDuplicates(o.id));
}

void Add(const VwsOptions& o) {
    VwsSession s("add", o);
    VuforiaTools& tools = s.Tools();
    std::string result = tools.UploadImageTarget(o.name, o.width.value_or(1.0f), o.image, !o.inactive,
                                                 o.metadata.value_or(""));
    s.Store();
    if (result == "nameError")
        s.Exit(kExitFailure, fmt::format("a target named '{}' exists already", o.name));
    if (result != "true") s.Exit(kExitFailure, s.FailureReason());
    fmt::print("{}\n", tools.lastUploadedTargetId());
}

void Update(const VwsOptions& o) {
    VwsSession s("update", o);
    VuforiaTools& tools = s.Tools();
    float width = o.width.value_or(0);
    bool active = o.active.value_or(true);
    // The update body always carries width and active flag: what is not given stays as the service has it.
    if (!o.width || !o.active) {
        std::string answer = tools.ReturnCharacterName(o.id);
        if (answer == "fail") s.Exit(kExitFailure, s.FailureReason());
        auto record = json::Read<vws::VtTargetResultCode>(answer);
        if (!record) s.Exit(kExitFailure, "unreadable target record: " + record.error().message);
        if (!o.width) width = record->target_record.width;
        if (!o.active) active = record->target_record.active_flag;
    }
    std::optional<fs::Path> image;
    if (o.imageToUpdate) image = fs::Path(*o.imageToUpdate);
    std::string answer = tools.UpdateTarget(o.id, o.newName, width, image, active, o.metadata);
    s.Store();
    s.PrintAnswer(answer);
}

void Delete(const VwsOptions& o) {
    VwsSession s("delete", o);
    std::string result = s.Tools().DeleteTarget(o.id);
    s.Store();
    s.PrintAnswer(result);
}

void Wait(const VwsOptions& o) {
    VwsSession s("wait", o);
    VuforiaTools& tools = s.Tools();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeoutSeconds);
    while (true) {
        std::string answer = tools.GetTargetSummary(o.id);
        if (answer == "fail") s.Exit(kExitFailure, s.FailureReason());
        auto summary = json::Read<vws::VtTargetSummary>(answer);
        if (!summary) s.Exit(kExitFailure, "unreadable summary: " + summary.error().message);
        if (summary->status == "success") {
            s.PrintAnswer(answer);
            return;
        }
        if (summary->status == "failed") {
            s.PrintAnswer(answer);
            s.Exit(kExitFailure, fmt::format("target {} failed processing", o.id));
        }
        if (std::chrono::steady_clock::now() + std::chrono::seconds(3) > deadline)
            s.Exit(kExitFailure,
                   fmt::format("target {} still '{}' after {} s", o.id, summary->status, o.timeoutSeconds));
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
}

void StatsSave(const VwsOptions& o) {
    VwsSession s("stats save", o);
    if (o.refresh) {
        auto names = s.Tools().GetAllTargetNames();
        if (!names) s.Exit(kExitFailure, names.error().message);
    }
    if (auto r = s.config().SaveRecoData(); !r) s.Exit(kExitFailure, r.error().message);
    s.Store();
    fmt::print("{}\n", s.config().SaveFilePath().string());
}

void StatsExport(const VwsOptions& o) {
    VwsSession s("stats export", o);
    if (auto r = s.config().ExportToCSV(); !r) s.Exit(kExitFailure, r.error().message);
    fmt::print("{}\n{}\n", s.config().CsvPath().string(), s.config().TransposeCsvPath().string());
}

void TestUpload(const VwsOptions& o) {
    VwsSession s("test-upload", o);
    auto picture = graphics::LoadPictureFile(o.image);
    if (!picture) s.Exit(kExitFailure, fmt::format("{}: {}", o.image, picture.error().message));
    VuforiaTools& tools = s.Tools();
    auto* label = s.driver().canvas().CreateChild("TrackingRating")->AddComponent<ui::Label>();
    tools.text = label;
    tools.texture = std::move(*picture);
    tools.TestTestMethod(o.name);
    // The frame loop runs at the pace of the wall clock, so the poll waits its 3 s for real.
    constexpr double kFrameSeconds = 0.1;
    s.driver().SetFrameSeconds(kFrameSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeoutSeconds);
    while (tools.RunningTaskCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            s.Exit(kExitFailure, "the summary poll did not end in time");
        std::this_thread::sleep_for(std::chrono::duration<double>(kFrameSeconds));
        s.driver().RunFrame();
    }
    if (tools.testTargetId().empty()) s.Exit(kExitFailure, s.FailureReason());
    if (label->text.empty())
        s.Exit(kExitFailure, fmt::format("target {} ended '{}' without a rating", tools.testTargetId(),
                                         tools.testTargetSummary().status));
    fmt::print("{}\n", label->text);
}

void Config(const VwsOptions& o) {
    VwsSession s("config", o);
    if (o.wideMode) {
        s.config().wideMode = *o.wideMode;
        s.Store();
    }
    fmt::print("{}", s.config().EditingForm());
}

}  // namespace

void RegisterVwsCommand(CLI::App& app) {
    auto o = std::make_shared<VwsOptions>();
    CLI::App* vws =
        app.add_subcommand("vws", "The VWS tool: targets of the cloud database and recognition statistics");
    vws->require_subcommand(1);
    vws->fallthrough();
    vws->add_option("--config", o->configFile,
                    "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    vws->add_option("--data", o->dataDir, "Data folder (default $ARCON_DATA or ./arcon-data)");
    vws->add_flag("--raw", o->raw, "Print answers as received instead of indented");
    vws->add_flag("--verbose", o->verbose, "Write the debug log to stderr");

    auto run = [o](void (*fn)(const VwsOptions&)) { return [o, fn] { fn(*o); }; };
    auto positiveWidth = CLI::PositiveNumber;

    vws->add_subcommand("summary", "The database summary (also kept for the statistics file names)")
        ->callback(run(Summary));
    vws->add_subcommand("list", "Every target: its id, a tab and its name, in listing order")
        ->callback(run(List));

    CLI::App* target = vws->add_subcommand("target", "One target's record");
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
    add->add_option("--image", o->image, "PNG or JPEG file")->required()->check(CLI::ExistingFile);
    add->add_option("--width", o->width, "Target width (default 1)")->check(positiveWidth);
    add->add_flag("--inactive", o->inactive, "Create the target inactive");
    add->add_option("--metadata", o->metadata, "Application metadata (Base64)");
    add->callback(run(Add));

    CLI::App* update = vws->add_subcommand("update", "Change a target; what is not given stays");
    update->add_option("ID", o->id, "Target id")->required();
    update->add_option("--name", o->newName, "New name");
    update->add_option("--width", o->width, "New width")->check(positiveWidth);
    update->add_option("--image", o->imageToUpdate, "New PNG or JPEG file")->check(CLI::ExistingFile);
    update->add_option("--active", o->active, "true or false");
    update->add_option("--metadata", o->metadata, "New application metadata (Base64)");
    update->callback(run(Update));

    CLI::App* del = vws->add_subcommand("delete", "Delete a target");
    del->add_option("ID", o->id, "Target id")->required();
    del->callback(run(Delete));

    CLI::App* wait = vws->add_subcommand("wait", "Poll a target's summary until it is 'success' or 'failed'");
    wait->add_option("ID", o->id, "Target id")->required();
    wait->add_option("--timeout", o->timeoutSeconds, "Seconds to wait at most (default 300)")
        ->check(CLI::PositiveNumber);
    wait->callback(run(Wait));

    CLI::App* stats = vws->add_subcommand("stats", "Recognition statistics");
    stats->require_subcommand(1);
    CLI::App* save =
        stats->add_subcommand("save", "Add today's counts of the listed targets to the save file");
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
