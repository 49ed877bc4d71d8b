/*
 * Runs the dashboard web server in the foreground until SIGINT or SIGTERM arrives. Settings,
 * administrator data and TLS options are checked first, and a failed check ends the command
 * through Stop. Then either the configured VWS service or an embedded local one is chosen, and the
 * layers are stacked on it: a backend, the pages over the backend, and a web server that hands
 * requests to the pages. Shutdown takes them down from the top, so that no layer loses the one it
 * calls.
 */
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <signal.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/window_commands.h"
#include "dashboard/dashboard.h"
#include "dashboard/vws_backend.h"
#include "dashboard/web_server.h"
#include "platform/fs/file_system.h"
#include "platform/settings/password_hash.h"
#include "vws/vuforia_tools_configuration.h"

namespace arcon::app {

namespace {

// Callers rely on this not returning: after a failed check they go straight on to dereference the
// result.
[[noreturn]] void Stop(int code, const std::string& message) {
    fmt::print(stderr, "arcon dashboard: {}\n", message);
    ExitWith(code);
}

bool IsLoopback(const std::string& address) { return address.starts_with("127.") || address == "::1"; }

void RunDashboard(const DashboardCommandOptions& o) {
    // Blocked before any thread starts, so that only the sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask from their creator. A signal that comes during start-up stays
    // pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CommandLogSink sink(CommandLogSink::Verbose(o.verbose));
    auto loaded = LoadCommandSettings(o.configFile);
    if (!loaded) Stop(kExitUsage, loaded.error().message);
    const settings::Settings& s = *loaded;
    if (auto problem = VwsKeysProblem(s)) Stop(kExitUsage, *problem);
    if (s.adminLogins.empty() || s.adminPasswordHash.empty())
        Stop(kExitUsage,
             "no administrator to sign in: set ARCON_ADMIN_LOGINS and ARCON_ADMIN_PASSWORD_HASH (make the "
             "hash "
             "with `arcon admin hash-password`)");
    // Parsed here just to fail at start-up instead of at the first sign-in; the parsed value is
    // dropped and the text itself goes into the dashboard options.
    if (auto hash = settings::PasswordHash::Parse(s.adminPasswordHash); !hash)
        Stop(kExitUsage, "ARCON_ADMIN_PASSWORD_HASH cannot be read: " + hash.error().message +
                             " (make it with `arcon admin hash-password`)");

    dashboard::WebServerOptions web;
    web.bindAddress = o.bind;
    web.port = o.port;
    // True when exactly one of the two is given. Both empty means plain HTTP.
    if (o.tlsCert.empty() != o.tlsKey.empty()) Stop(kExitUsage, "--tls-cert and --tls-key go together");
    if (!o.tlsCert.empty()) {
        auto cert = fs::ReadText(o.tlsCert);
        if (!cert) Stop(kExitUsage, "--tls-cert: " + cert.error().message);
        auto key = fs::ReadText(o.tlsKey);
        if (!key) Stop(kExitUsage, "--tls-key: " + key.error().message);
        // From here on a non-empty certificate is the mark of TLS: the bind check and
        // secureCookies both go by it.
        web.tlsCertificatePem = std::move(*cert);
        web.tlsKeyPem = std::move(*key);
    }
    // The password would cross the network in the clear.
    if (!IsLoopback(o.bind) && web.tlsCertificatePem.empty())
        Stop(kExitUsage,
             "--bind " + o.bind +
                 " is not a loopback address: serving other hosts needs --tls-cert and --tls-key");

    const std::string dataDir = DataFolder(o.dataDir, s);
    fs::SetDataFolder(dataDir);
    auto config = vws::VuforiaToolsConfiguration::Load(s.vwsAccessKey, s.vwsSecretKey);
    if (!config) Stop(kExitFailure, config.error().message);

    std::unique_ptr<local_services::LocalServices> local;
    std::string vwsUrl;
    if (s.HasVwsKeys()) {
        vwsUrl = s.VwsAddress();
    } else {
        auto started = StartEmbeddedServices(dataDir, /*vwsRequestsPerSecond=*/15);
        if (!started)
            Stop(kExitFailure, "the embedded local services did not start: " + started.error().message);
        local = std::move(*started);
        vwsUrl = local->VwsUrl();
        // The embedded service has its own credentials, so they must replace the loaded keys
        // before config is moved into the backend.
        config->accessKey = local->credentials().accessKey;
        config->secretKey = local->credentials().secretKey;
        fmt::print(
            stderr,
            "arcon dashboard: no VWS keys configured; using the embedded local service at {} (data in {})\n",
            vwsUrl, dataDir);
    }
    ApplyNetworkBounds(s);

    auto backend = std::make_unique<dashboard::VwsBackend>(vwsUrl, std::move(*config));
    // Target pictures and content listings: the configured services, or the embedded ones.
    dashboard::VwsBackend::ContentServices services{s.contentUrl, s.contentLogin, s.contentPassword, {}};
    if (s.HasVwsClientKeys()) services.query = {s.VwqAddress(), s.vwsClientAccessKey, s.vwsClientSecretKey};
    // Content and query fall back separately. With a content address but no client keys, listings
    // use the configured server and queries the embedded one; passing services.query back in keeps
    // a configured query service when the content part is replaced.
    if (local) {
        if (services.contentUrl.empty())
            services = {local->ContentUrl(), local->credentials().login, local->credentials().password,
                        services.query};
        if (services.query.url.empty())
            services.query = {local->QueryUrl(), local->credentials().clientAccessKey,
                              local->credentials().clientSecretKey};
    }
    backend->SetContentServices(std::move(services));
    dashboard::DashboardOptions options;
    options.adminLogins = s.adminLogins;
    options.adminPasswordHash = s.adminPasswordHash;
    options.secureCookies = !web.tlsCertificatePem.empty();
    dashboard::Dashboard pages(*backend, clock::Clock::Current(), std::move(options));
    // The handler holds pages by reference, so pages must outlive the server.
    auto server = dashboard::WebServer::Start(
        web, [&pages](const dashboard::HttpRequest& r) { return pages.Handle(r); });
    if (!server) Stop(kExitFailure, server.error().message);
    // The targets table fills while the first page is read.
    if (backend->Targets().empty()) backend->StartJob(dashboard::JobState::Kind::Refresh);

    // Flushed because the process now blocks in sigwait, and a piped stdout would hold the address
    // back in its buffer.
    fmt::print("Панель управления: {}/\n", (*server)->BaseUrl());
    std::fflush(stdout);
    int signal = 0;
    // Taking the signal here keeps its default action from killing the process, so the shutdown
    // steps below get to run.
    sigwait(&stopSignals, &signal);
    fmt::print(stderr, "arcon dashboard: stopping\n");
    (*server)->Stop();
    // Goes after the server, whose requests use it, and before the embedded services, whose
    // address it may be calling.
    backend.reset();
    if (local) local->Stop();
}

}  // namespace

void RegisterDashboardCommand(CLI::App& app) { AddDashboardCommand(app, RunDashboard); }

}  // namespace arcon::app
