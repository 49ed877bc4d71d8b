#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/commands.h"
#include "content/content_constructor.h"
#include "layouts/construction_file.h"
#include "layouts/construction_loader.h"
#include "layouts/constructor_screen.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/headless/headless_driver.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "publish/cloud_up_loading.h"
#include "publish/status_line.h"
#include "services/local_services.h"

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

// The debug log goes to stderr with --verbose and nowhere otherwise; restored when the command ends.
class LogSink {
public:
    explicit LogSink(bool verbose)
        : previous_(engine::DebugLog::SetSink([verbose](std::string_view line) {
              if (verbose) fmt::print(stderr, "log: {}\n", line);
          })) {}
    ~LogSink() { engine::DebugLog::SetSink(std::move(previous_)); }
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

private:
    engine::DebugLog::Sink previous_;
};

settings::Settings LoadSettings(const PublishOptions& o) {
    settings::LoadOptions load;
    if (!o.configFile.empty()) load.configFile = o.configFile;
    load.environment = settings::ProcessEnvironment();
    auto loaded = settings::Load(load);
    if (!loaded) Exit(kExitUsage, loaded.error().message);
    settings::Settings s = std::move(*loaded);
    if (s.HasVwsKeys() && s.vwsSecretKey.empty())
        Exit(kExitUsage, "ARCON_VWS_ACCESS_KEY is set but ARCON_VWS_SECRET_KEY is not");
    if (!s.HasVwsKeys() && !s.vwsSecretKey.empty())
        Exit(kExitUsage, "ARCON_VWS_SECRET_KEY is set but ARCON_VWS_ACCESS_KEY is not");
    if (!s.HasVwsKeys() && !s.vwsUrl.empty())
        Exit(kExitUsage,
             "ARCON_VWS_URL is set but the VWS keys (ARCON_VWS_ACCESS_KEY, ARCON_VWS_SECRET_KEY) are not");
    return s;
}

void Publish(const PublishOptions& o) {
    LogSink sink(o.verbose);
    settings::Settings s = LoadSettings(o);
    auto construction = layouts::LoadConstruction(o.file);
    if (!construction) Exit(kExitFailure, o.file + ": " + construction.error().message);
    if (!o.name.empty()) construction->targetName = o.name;

    // The configured services, or the embedded local ones for whatever is not configured.
    publish::PublishSettings target;
    target.vwsUrl = s.VwsAddress();
    target.accessKey = s.vwsAccessKey;
    target.secretKey = s.vwsSecretKey;
    target.contentUrl = s.contentUrl;
    target.contentLogin = s.contentLogin;
    target.contentPassword = s.contentPassword;
    const bool localVws = !s.HasVwsKeys();
    const bool localContent = s.contentUrl.empty();
    std::unique_ptr<services::LocalServices> local;
    if ((localVws || localContent) && !o.dryRun) {
        const std::string dataDir = o.dataDir.empty() ? s.dataFolder : o.dataDir;
        services::LocalServicesOptions options;
        options.dataDir = dataDir;
        auto started = services::LocalServices::Start(options);
        if (!started)
            Exit(kExitFailure, "the embedded local services did not start: " + started.error().message);
        local = std::move(*started);
        const services::ServiceCredentials& c = local->credentials();
        if (localVws) {
            target.vwsUrl = local->VwsUrl();
            target.accessKey = c.accessKey;
            target.secretKey = c.secretKey;
        }
        if (localContent) {
            target.contentUrl = local->ContentUrl();
            target.contentLogin = c.login;
            target.contentPassword = c.password;
        }
        fmt::print(stderr,
                   "arcon publish: {} configured; using the embedded local services (VWS {}, content {}, "
                   "data in {})\n",
                   localVws && localContent ? "no service addresses"
                                            : (localVws ? "no VWS keys" : "no content server address"),
                   target.vwsUrl, target.contentUrl, dataDir);
    }
    net::Bounds bounds;
    bounds.connectTimeoutSeconds = s.connectTimeoutSeconds;
    bounds.lowSpeedTimeSeconds = s.lowSpeedTimeSeconds;
    bounds.lowSpeedLimitBytesPerSecond = s.lowSpeedLimitBytesPerSecond;
    bounds.maxAnswerBytes = s.maxAnswerBytes;
    net::HttpClient::Shared().SetBounds(bounds);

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
    if (local) local->Stop();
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
    publish->add_option("--data", o->dataDir,
                        "Data folder of the embedded local services (default $ARCON_DATA or ./arcon-data)");
    publish->add_flag("--verbose", o->verbose, "Write the debug log to stderr");
    publish->callback([o] { Publish(*o); });
}

}  // namespace arcon::app
