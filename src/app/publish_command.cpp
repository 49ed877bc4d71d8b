/*
 * Publishes a construction file from the command line by operating the constructor screen without
 * a window. Publish loads the settings and the construction, picks configured or embedded
 * services, builds the screen on a headless driver, and has RunPublishInRealTime click the publish
 * control and run frames until the upload ends. Progress comes back as status texts through a
 * shared listener list, and the last text decides between success and failure. The outcome is
 * carried out of the screen's scope in local variables, so that embedded services are stopped
 * before a failure is reported. A dry run prints the package and starts no services.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <unistd.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "content/content_constructor.h"
#include "layouts/construction_file.h"
#include "layouts/construction_loader.h"
#include "layouts/constructor_screen.h"
#include "local_services/local_services.h"
#include "platform/fs/file_system.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/headless/headless_driver.h"
#include "platform/headless/scripted_input.h"
#include "platform/json/writer.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "publish/cloud_up_loading.h"
#include "publish/status_line.h"

namespace arcon::app {

namespace {

// Filled by the command-line parser. An empty string means the option was not given; an empty
// name, for example, keeps the target name from the file.
struct PublishOptions {
    std::string file;
    std::string configFile;
    std::string dataDir;
    std::string name;
    bool dryRun = false;
    bool verbose = false;
};

// The stages of a publish as its status texts show them, for the one progress line on a terminal.
constexpr int kStages = 6;
// Matches by prefix, and the order matters: the text for stage 6 begins with the whole prefix of
// stage 4, so the longer one has to be tested first or it would show as 4. A text that matches
// nothing, such as a final result, counts as the last stage.
int StageOf(const std::string& text) {
    if (text.starts_with("Сжатие изображения")) return 1;
    if (text.starts_with("Соединение с сервером")) return 2;
    if (text.starts_with("Добавление целевого изображения")) return 3;
    if (text.starts_with("Добавление контента на сервер вуфории")) return 6;
    if (text.starts_with("Добавление контента на сервер")) return 4;
    if (text.starts_with("Сбор пакета")) return 5;
    return kStages;
}

// Presses the publish control and runs frames until the publish has ended, the engine's wall clock
// moving with the real one, so that the waits of the pipeline (a 429 answer's Retry-After) last as
// long as they say.
bool RunPublishInRealTime(headless::HeadlessDriver& driver, layouts::ConstructorScreen& screen) {
    // Without the upload component or the button, or when the click is not accepted, the result is
    // false and no frame is run.
    publish::CloudUpLoading* uploading = screen.uploading.Get();
    if (uploading == nullptr || screen.publishButton == nullptr) return false;
    if (!headless::ScriptedInput::Click(*screen.publishButton)) return false;
    // A steady clock keeps the limit unaffected by changes to the system time. It is tested once
    // per pass, so the real end can come later by one wait and one frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    net::HttpClient& client = net::HttpClient::Shared();
    auto last = std::chrono::steady_clock::now();
    while (uploading->publishing()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // An exchange under way wakes the loop when it ends; until then a frame would only redraw the
        // screen, so frames are at least 50 ms apart, not 10: under many publishes at once the frames were
        // much of a publish's processor time. With nothing under way the pipeline polls its background
        // encodings, and frames follow closely.
        if (client.pendingCount() > 0)
            client.Wait(std::chrono::milliseconds(50));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        // The step covers the previous frame's own work plus the wait after it: a 5 ms frame
        // followed by a 50 ms wait gives 0.055. Taking the time before RunFrame is what keeps the
        // frame's duration from being lost.
        driver.SetFrameSeconds(std::chrono::duration<double>(now - last).count());
        last = now;
        driver.RunFrame();
        // Looked up again after the frame, which may have removed the component. That counts as
        // ended, not as success: Publish checks the component once more before it reports a
        // target.
        uploading = screen.uploading.Get();
        if (uploading == nullptr) return true;
    }
    return true;
}

// Does not return, so callers may use a checked result without a second test. stdout is flushed so
// that status output still in the buffer is written before the command ends.
[[noreturn]] void Exit(int code, const std::string& message) {
    fmt::print(stderr, "arcon publish: {}\n", message);
    std::fflush(stdout);
    ExitWith(code);
}

// Problems found here give kExitUsage, whereas the later failures in Publish give kExitFailure.
settings::Settings LoadSettings(const PublishOptions& o) {
    auto loaded = LoadCommandSettings(o.configFile);
    if (!loaded) Exit(kExitUsage, loaded.error().message);
    settings::Settings s = std::move(*loaded);
    if (auto problem = VwsKeysProblem(s)) Exit(kExitUsage, *problem);
    return s;
}

void Publish(const PublishOptions& o) {
    CommandLogSink sink(CommandLogSink::Verbose(o.verbose));
    net::HttpClient::SetTransferLog(o.verbose);
    settings::Settings s = LoadSettings(o);
    auto construction = layouts::LoadConstruction(o.file);
    if (!construction) {
        // A syntax error is recognised by the loader's wording, so a change to that message would
        // lose the position. When no position is found, the loader's own message is printed below.
        if (construction.error().message.find("invalid JSON") != std::string::npos)
            if (auto place = JsonSyntaxPlace(o.file))
                Exit(kExitFailure, o.file + ": invalid JSON at " + *place);
        Exit(kExitFailure, o.file + ": " + construction.error().message);
    }
    // Has to happen before the loader fills the screen from the construction.
    if (!o.name.empty()) construction->targetName = o.name;

    // The configured services, or the embedded local ones for whatever is not configured.
    publish::PublishSettings target = ConfiguredServices(s);
    // Each service is decided on its own. With VWS keys but no content address, localVws is false
    // and localContent true: embedded services start, but just the content part replaces the
    // configured one.
    const bool localVws = !s.HasVwsKeys();
    const bool localContent = s.contentUrl.empty();
    std::unique_ptr<local_services::LocalServices> local;
    // A dry run leaves this empty and skips the data folder and the embedded services, so the
    // addresses in target stay as configured.
    const std::string dataDir = o.dryRun ? std::string() : DataFolder(o.dataDir, s);
    // The target name index lives in the data folder.
    if (!o.dryRun) fs::SetDataFolder(dataDir);
    if ((localVws || localContent) && !o.dryRun) {
        // The process ends after its uploads: the features of the new target wait for the first query.
        auto started = StartEmbeddedServices(dataDir, 0, /*featuresAhead=*/false);
        if (!started)
            Exit(kExitFailure, "the embedded local services did not start: " + started.error().message);
        local = std::move(*started);
        // Must come before the notice and before the screen is built, since both read target.
        UseEmbeddedServices(target, *local, {.vws = localVws, .content = localContent});
        Notice(
            fmt::format("{} configured; using the embedded local services (VWS {}, content {}, data in {})",
                        localVws && localContent ? "no service addresses"
                                                 : (localVws ? "no VWS keys" : "no content server address"),
                        target.vwsUrl, target.contentUrl, dataDir));
    }
    ApplyNetworkBounds(s);

    // These carry the outcome out of the block below. Each of its three branches sets exitCode,
    // which makes the later dereference valid. Calling Exit inside the block would bypass the Stop
    // call on the embedded services.
    std::optional<int> exitCode;
    std::string failure;
    std::string createdId;
    std::string targetName;
    {
        gallery::HeadlessGalleryPicker picker;
        picker.SetTextureNames(gallery::HeadlessGalleryPicker::TextureNames::FileStem);
        headless::HeadlessDriver driver;
        layouts::ConstructorScreen screen = layouts::ConstructorScreen::Build(driver.canvas(), target);
        layouts::ConstructionLoader loader(driver, screen, picker);
        if (auto loaded = loader.Load(*construction); !loaded) {
            exitCode = kExitFailure;
            failure = o.file + ": " + loaded.error().message;
        } else if (o.dryRun) {
            // No click and no frames in a dry run. The package has to be assembled before the
            // static PackageJson call can print it.
            if (screen.constructor) screen.constructor->AssembleLinkContentPackage();
            fmt::print("{}\n", publish::CloudUpLoading::PackageJson());
            exitCode = kExitSuccess;
        } else {
            const auto start = std::chrono::steady_clock::now();
            // Rewriting works by returning to the line start and erasing to its end, which needs a
            // terminal. A pipe, a file or --verbose gets a line per status instead, and --json
            // gets none.
            const bool progressLine = !o.verbose && !Output().json && ::isatty(STDOUT_FILENO) != 0;
            std::string last;
            // Registered before the click so that the first status is not missed. The listener
            // captures locals by reference and must be removed before they go out of scope. It
            // stores the text before the JSON check because the outcome is judged from it in every
            // output mode.
            const int id = publish::StatusLine::listeners().Add([&](const std::string& text) {
                last = text;
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                if (Output().json) return;
                if (progressLine) {
                    // One line, rewritten: the stage, the time so far and the text.
                    fmt::print("\r\033[Kstage {} of {}  {:6.1f}s  {}", StageOf(text), kStages,
                               elapsed.count(), text);
                } else {
                    fmt::print("{:7.2f}s  {}\n", elapsed.count(), text);
                }
                std::fflush(stdout);
            });
            if (publish::CloudUpLoading* uploading = screen.uploading.Get()) {
                // Written to stderr to keep stdout for statuses and results. The counter rewrites
                // its line, and the line break comes when done reaches total. It captures nothing,
                // so it may outlive this block.
                uploading->nameIndexProgress = [](size_t done, size_t total) {
                    if (Output().quiet) return;
                    fmt::print(stderr, "\rarcon publish: reading target names {}/{}", done, total);
                    if (done == total) fmt::print(stderr, "\n");
                    std::fflush(stderr);
                };
            }
            const bool ended = RunPublishInRealTime(driver, screen);
            publish::StatusLine::listeners().Remove(id);
            // Closes the rewritten line, so that the result starts on a line of its own.
            if (progressLine) fmt::print("\n");
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const publish::CloudUpLoading* uploading = screen.uploading.Get();
            // Having ended is not enough: success also needs the last status to equal kSuccess and
            // the component to exist still, because the new target's id is read from it. Otherwise
            // the last status becomes the error text.
            if (!ended) {
                exitCode = kExitFailure;
                failure = "the publish did not end in time; last status: " + last;
            } else if (last == publish::CloudUpLoading::kSuccess && uploading != nullptr) {
                exitCode = kExitSuccess;
                createdId = uploading->createdTargetId;
            } else {
                exitCode = kExitFailure;
                failure = last.empty() ? "the publish ended without a status" : last;
                if (!o.verbose) failure += " (--verbose shows the debug log)";
            }
            // The screen's input is preferred, so the report gives the name as it stood there when
            // the publish ended.
            targetName = screen.nameInput ? screen.nameInput->text() : construction->targetName;
            if (Output().json) {
                json::Writer w;
                // The object is printed for a failure too, without target_id; the exit code and
                // the message on stderr still follow from Exit.
                w.BeginObject().Key("ok").Bool(*exitCode == kExitSuccess);
                if (*exitCode == kExitSuccess) w.Key("target_id").String(createdId);
                w.Key("name").String(targetName).Key("status").String(last);
                // Rounded to hundredths: 12.3456 becomes 1234.56, then 1235, then 12.35.
                w.Key("seconds").Double(std::round(elapsed.count() * 100) / 100);
                w.EndObject();
                PrintJson(w.text());
            } else if (*exitCode == kExitSuccess) {
                fmt::print("{}\t{}\n", createdId, targetName);
            }
        }
    }
    // The screen and driver are already destroyed here, so they cannot call the services while
    // these stop.
    if (local) {
        // The embedded servers would otherwise serve the client's idle connections until they time out.
        net::HttpClient::Shared().CloseIdleConnections();
        local->Stop();
    }
    // On success the function simply returns, and the program's normal path supplies the exit
    // status.
    if (*exitCode != kExitSuccess) Exit(*exitCode, failure);
}

}  // namespace

void RegisterPublishCommand(CLI::App& app) {
    // Parsing writes into these fields after this function has returned. The callback's copy of
    // the pointer keeps them alive until then.
    auto o = std::make_shared<PublishOptions>();
    CLI::App* publish = app.add_subcommand(
        "publish",
        "Load a construction file into the constructor screen and publish it; exit 0 only on success");
    publish->add_option("FILE", o->file, "Construction file (JSON)")->required();
    publish->add_flag("--dry-run", o->dryRun,
                      "Load the construction and print the package JSON; send nothing");
    publish->add_option("--name", o->name, "Target name instead of the file's");
    publish->add_option("--config", o->configFile,
                        "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    publish->add_option("--data", o->dataDir, "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    publish->add_flag("--verbose", o->verbose, "Write the debug log to stderr; print every status text");
    AddJsonFlag(publish);
    // CLI11 runs this once the command's arguments are parsed, so Publish sees the options filled
    // in.
    publish->callback([o] { Publish(*o); });
}

}  // namespace arcon::app
