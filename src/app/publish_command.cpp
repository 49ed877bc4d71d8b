#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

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
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "publish/cloud_up_loading.h"
#include "publish/status_line.h"

namespace arcon::app {

namespace {

struct PublishOptions {
    std::string file;
    std::string configFile;
    std::string dataDir;
    std::string name;
    bool dryRun = false;
    bool verbose = false;
};

[[noreturn]] void Exit(int code, const std::string& message) {
    fmt::print(stderr, "arcon publish: {}\n", message);
    std::fflush(stdout);
    ExitWith(code);
}

settings::Settings LoadSettings(const PublishOptions& o) {
    auto loaded = LoadCommandSettings(o.configFile);
    if (!loaded) Exit(kExitUsage, loaded.error().message);
    settings::Settings s = std::move(*loaded);
    if (auto problem = VwsKeysProblem(s)) Exit(kExitUsage, *problem);
    return s;
}

void Publish(const PublishOptions& o) {
    CommandLogSink sink(CommandLogSink::Verbose(o.verbose));
    settings::Settings s = LoadSettings(o);
    auto construction = layouts::LoadConstruction(o.file);
    if (!construction) Exit(kExitFailure, o.file + ": " + construction.error().message);
    if (!o.name.empty()) construction->targetName = o.name;

    // The configured services, or the embedded local ones for whatever is not configured.
    publish::PublishSettings target = ConfiguredServices(s);
    const bool localVws = !s.HasVwsKeys();
    const bool localContent = s.contentUrl.empty();
    std::unique_ptr<local_services::LocalServices> local;
    if ((localVws || localContent) && !o.dryRun) {
        const std::string dataDir = DataFolder(o.dataDir, s);
        auto started = StartEmbeddedServices(dataDir);
        if (!started)
            Exit(kExitFailure, "the embedded local services did not start: " + started.error().message);
        local = std::move(*started);
        UseEmbeddedServices(target, *local, {.vws = localVws, .content = localContent});
        Notice(
            fmt::format("{} configured; using the embedded local services (VWS {}, content {}, data in {})",
                        localVws && localContent ? "no service addresses"
                                                 : (localVws ? "no VWS keys" : "no content server address"),
                        target.vwsUrl, target.contentUrl, dataDir));
    }
    ApplyNetworkBounds(s);

    std::optional<int> exitCode;
    std::string failure;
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
            if (screen.constructor) screen.constructor->AssembleLinkContentPackage();
            fmt::print("{}\n", publish::CloudUpLoading::PackageJson());
            exitCode = kExitSuccess;
        } else {
            const auto start = std::chrono::steady_clock::now();
            std::string last;
            const int id = publish::StatusLine::listeners().Add([&](const std::string& text) {
                last = text;
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                fmt::print("{:7.2f}s  {}\n", elapsed.count(), text);
                std::fflush(stdout);
            });
            const bool ended = layouts::RunPublish(driver, screen);
            publish::StatusLine::listeners().Remove(id);
            if (!ended) {
                exitCode = kExitFailure;
                failure = "the publish did not end in time; last status: " + last;
            } else if (last == publish::CloudUpLoading::kSuccess) {
                exitCode = kExitSuccess;
            } else {
                exitCode = kExitFailure;
                failure = last.empty() ? "the publish ended without a status" : last;
                if (!o.verbose) failure += " (--verbose shows the debug log)";
            }
        }
    }
    if (local) {
        // The embedded servers would otherwise serve the client's idle connections until they time out.
        net::HttpClient::Shared().CloseIdleConnections();
        local->Stop();
    }
    if (*exitCode != kExitSuccess) Exit(*exitCode, failure);
}

}  // namespace

void RegisterPublishCommand(CLI::App& app) {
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
    publish->add_flag("--verbose", o->verbose, "Write the debug log to stderr");
    publish->callback([o] { Publish(*o); });
}

}  // namespace arcon::app
