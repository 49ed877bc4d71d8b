#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <signal.h>
#include <unistd.h>

#include "app/commands.h"
#include "app/terminal.h"
#include "local_services/local_services.h"

namespace arcon::app {

namespace {

struct ServeOptions {
    std::string dataDir;
    int vwsPort = 0;
    int contentPort = 0;
    int queryPort = 0;
    int rateLimit = 15;
    double processingSeconds = 3;
    std::string addUser;
};

std::string DefaultDataDir() {
    const char* fromEnv = std::getenv("ARCON_DATA");
    return fromEnv && *fromEnv ? fromEnv : "arcon-data";
}

void AddUser(const ServeOptions& o) {
    std::string password;
    if (!ReadSecretLine("password: ", password) || password.empty()) {
        fmt::print(stderr, "arcon serve: no password on standard input\n");
        ExitWith(kExitFailure);
    }
    if (auto r = local_services::AddContentUser(o.dataDir, o.addUser, password); !r) {
        fmt::print(stderr, "arcon serve: {}\n", r.error().message);
        ExitWith(kExitFailure);
    }
    fmt::print(stderr, "arcon serve: user '{}' stored in {}\n", o.addUser, o.dataDir);
}

void Serve(const ServeOptions& o) {
    // Blocked here, before the server threads start, so that they inherit the mask and the signals
    // reach the sigwait below only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    local_services::LocalServicesOptions options;
    options.dataDir = o.dataDir;
    options.vwsPort = o.vwsPort;
    options.contentPort = o.contentPort;
    options.queryPort = o.queryPort;
    options.vwsRequestsPerSecond = o.rateLimit;
    options.processingTime = std::chrono::milliseconds(static_cast<int64_t>(o.processingSeconds * 1000));
    auto started = local_services::LocalServices::Start(options);
    if (!started) {
        fmt::print(stderr, "arcon serve: {}\n", started.error().message);
        ExitWith(kExitFailure);
    }
    std::unique_ptr<local_services::LocalServices> running = std::move(*started);
    const auto& c = running->credentials();
    fmt::print("VWS service: {}\n", running->VwsUrl());
    fmt::print("content server: {}\n", running->ContentUrl());
    fmt::print("VWQ query service: {}\n", running->QueryUrl());
    fmt::print("VWS access key: {}\n", c.accessKey);
    fmt::print("VWS secret key: {}\n", c.secretKey);
    fmt::print("VWS client access key: {}\n", c.clientAccessKey);
    fmt::print("VWS client secret key: {}\n", c.clientSecretKey);
    fmt::print("content login: {}\n", c.login);
    fmt::print("content password: {}\n", c.password);
    fmt::print("data folder: {}\n", running->servicesFolder().string());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    fmt::print(stderr, "arcon serve: stopping\n");
    running->Stop();
    running.reset();
}

}  // namespace

void RegisterServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    options->dataDir = DefaultDataDir();
    CLI::App* serve = app.add_subcommand("serve",
                                         "Run the local VWS-compatible service, its query service and the "
                                         "content server on loopback until interrupted");
    serve->add_option("--data", options->dataDir, "Data folder (default $ARCON_DATA or ./arcon-data)");
    serve->add_option("--vws-port", options->vwsPort, "Port of the VWS service (default: a free port)")
        ->check(CLI::Range(0, 65535));
    serve
        ->add_option("--content-port", options->contentPort,
                     "Port of the content server (default: a free port)")
        ->check(CLI::Range(0, 65535));
    serve
        ->add_option("--query-port", options->queryPort,
                     "Port of the VWQ query service (default: a free port)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--rate-limit", options->rateLimit, "VWS requests allowed per second, 0 for no limit")
        ->check(CLI::NonNegativeNumber);
    serve
        ->add_option("--processing-time", options->processingSeconds,
                     "Seconds a new or changed target stays 'processing' (default 3)")
        ->check(CLI::Range(0.0, 3600.0));
    serve->add_option("--add-user", options->addUser,
                      "Store a content server user (password read from standard input) and exit");
    serve->callback([options] {
        if (!options->addUser.empty())
            AddUser(*options);
        else
            Serve(*options);
    });
}

}  // namespace arcon::app
