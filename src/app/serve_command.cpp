/*
 * Registers the `serve` command and runs what it selects: the local services until a stop signal
 * arrives, or one short job on their data folder. One ServeOptions object, shared by the option
 * bindings and the callbacks, carries the parsed values; a callback resolves the data folder first
 * and then calls the function that does the work. A failure that ends the command prints a line to
 * standard error and leaves through ExitWith, so the code after a check can rely on its value.
 * Results go to standard output and notices to standard error, which keeps the output usable by a
 * shell or a pipe.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <signal.h>
#include <unistd.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/terminal.h"
#include "local_services/data_folder_tools.h"
#include "local_services/local_services.h"

namespace arcon::app {

namespace {

// The parser writes straight into these fields, so the initial values here are the defaults that
// apply when an option is left out. An empty string means "not given".
struct ServeOptions {
    std::string dataDir;
    // For the three ports 0 means "not given": Serve then tries the port kept from the last run.
    int vwsPort = 0;
    int contentPort = 0;
    int queryPort = 0;
    int rateLimit = 15;
    double processingSeconds = 3;
    // Filled by both --add-user and `users add`, so AddUser serves the two forms.
    std::string addUser;
    bool env = false;
    std::string bind = "127.0.0.1";
    std::string tlsCert, tlsKey;
    std::string login;   // users add|remove
    std::string folder;  // backup|restore
    bool dataResolved = false;
};

[[noreturn]] void Die(const std::string& message) {
    fmt::print(stderr, "arcon serve: {}\n", message);
    ExitWith(kExitFailure);
}

// A value as one shell word: single quotes, with any single quote closed, escaped and reopened.
std::string ShellQuoted(const std::string& value) {
    // For example it's becomes 'it'\''s', and an empty value becomes '', which a shell still reads
    // as one word.
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// --data, else the data folder every command uses (ARCON_DATA or the settings file's "data", an existing
// ./arcon-data with its notice, else the XDG data folder). Resolved once, before any sub-command works.
void ResolveDataFolder(ServeOptions& o) {
    if (o.dataResolved) return;
    // Set before the early return for --data as well, so a second call does nothing, whichever way
    // the folder was found.
    o.dataResolved = true;
    if (!o.dataDir.empty()) return;
    auto settings = LoadCommandSettings("");
    if (!settings) {
        fmt::print(stderr, "arcon serve: {}\n", settings.error().message);
        ExitWith(kExitUsage);
    }
    // The first argument is the place of a folder given on the command line. It is empty here
    // because a given one has returned above.
    o.dataDir = DataFolder("", *settings);
}

// Takes the password from standard input rather than from an argument, which would show in the
// process list and the shell history. Missing input and an empty password are both refused before
// the data folder is touched.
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

void ListUsers(const ServeOptions& o) {
    auto users = local_services::ListContentUsers(o.dataDir);
    if (!users) Die(users.error().message);
    // Bare logins on standard output, so that a script can read them; with no users nothing is
    // printed.
    for (const auto& login : *users) fmt::print("{}\n", login);
}

// Works on `login`, not on `addUser`, which belongs to the adding forms.
void RemoveUser(const ServeOptions& o) {
    if (auto r = local_services::RemoveContentUser(o.dataDir, o.login); !r) Die(r.error().message);
    fmt::print(stderr, "arcon serve: user '{}' removed from {}, with its tokens\n", o.login, o.dataDir);
}

void Backup(const ServeOptions& o) {
    if (auto r = local_services::BackupDataFolder(o.dataDir, o.folder); !r) Die(r.error().message);
    fmt::print(stderr, "arcon serve: {} backed up to {}\n", o.dataDir, o.folder);
}

void Restore(const ServeOptions& o) {
    // The same lock that Serve takes, so a running server makes the restore stop here, before any
    // file is replaced. The variable lives to the end of the function and so covers the whole
    // copy. Backup takes no lock because it may run while the server does.
    auto lock = local_services::DataFolderLock::Take(o.dataDir);
    if (!lock) Die(lock.error().message + " (a restore needs the server stopped)");
    if (auto r = local_services::RestoreDataFolder(o.dataDir, o.folder); !r) Die(r.error().message);
    fmt::print(stderr, "arcon serve: {} restored from {}\n", o.dataDir, o.folder);
}

void Serve(const ServeOptions& o) {
    // Blocked here, before the server threads start, so that they inherit the mask and the signals
    // reach the sigwait below only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A blocked signal stays pending, so a Ctrl-C pressed during the start is not lost: sigwait
    // returns with it at once when it is reached.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Taken before the access log is opened and the kept ports are read, so a second server on the
    // same folder stops before it touches them. It is declared ahead of the services and therefore
    // released after they are destroyed.
    auto lock = local_services::DataFolderLock::Take(o.dataDir);
    if (!lock) Die(lock.error().message);
    // True when at least one of the two is given. The check on --bind below demands both for an
    // address outside loopback; the one after it catches half a pair on loopback, where neither is
    // needed.
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (!local_services::IsLoopbackAddress(o.bind) && (o.tlsCert.empty() || o.tlsKey.empty()))
        Die("--bind " + o.bind +
            " reaches other machines, so it needs --tls-cert and --tls-key (clients refuse plain http to "
            "other hosts)");
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty())) Die("--tls-cert and --tls-key go together");

    auto accessLog =
        local_services::AccessLog::Open(std::filesystem::path(o.dataDir) / "services" / "access.log");
    if (!accessLog) Die(accessLog.error().message);
    // Shared because the callback below holds a copy: the log stays open as long as something can
    // still report an access to it.
    std::shared_ptr<local_services::AccessLog> log = std::move(*accessLog);

    local_services::LocalServicesOptions options;
    options.dataDir = o.dataDir;
    options.vwsRequestsPerSecond = o.rateLimit;
    // 0.25 seconds becomes 250 ms; a fraction of a millisecond is cut off. The option's range ends
    // at 3600 seconds, so the product is at most 3,600,000.
    options.processingTime = std::chrono::milliseconds(static_cast<int64_t>(o.processingSeconds * 1000));
    options.accessLog = [log](const local_services::HttpAccess& a) { log->Write(a); };
    // The three services share one address and one certificate; without TLS both file names are
    // passed on empty.
    for (auto* listen : {&options.vwsListen, &options.contentListen, &options.queryListen}) {
        listen->address = o.bind;
        listen->tlsCertificate = o.tlsCert;
        listen->tlsKey = o.tlsKey;
    }
    // The ports of the last run, so that the addresses in the clients' settings stay valid; the options
    // win, and a kept port that another program took meanwhile gives way to a free one.
    auto kept = local_services::ReadKeptPorts(o.dataDir);
    // With --vws-port 9000 and a kept port 8080 the service gets 9000; without the option it gets
    // 8080. The other two follow the same rule, each for itself.
    options.vwsPort = o.vwsPort ? o.vwsPort : kept["vws"];
    options.contentPort = o.contentPort ? o.contentPort : kept["content"];
    options.queryPort = o.queryPort ? o.queryPort : kept["query"];
    auto started = local_services::LocalServices::Start(options);
    // The comparison finds out whether a kept port was put in for at least one service. If the
    // ports are just those of the options, a second try would ask for the same ones again, so the
    // first error stands.
    if (!started && (options.vwsPort != o.vwsPort || options.contentPort != o.contentPort ||
                     options.queryPort != o.queryPort)) {
        fmt::print(stderr, "arcon serve: the ports of the last run are taken ({}); using free ones\n",
                   started.error().message);
        // A port named on the command line is asked for again unchanged, while a kept one goes
        // back to 0. All three kept ports are given up together, even if only one of them was in
        // the way.
        options.vwsPort = o.vwsPort;
        options.contentPort = o.contentPort;
        options.queryPort = o.queryPort;
        started = local_services::LocalServices::Start(options);
    }
    if (!started) Die(started.error().message);
    std::unique_ptr<local_services::LocalServices> running = std::move(*started);
    auto portOf = [](const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); };
    // Read from the running services rather than from the options, where 0 may stand for a port
    // chosen at the start. A failure to store them only costs a warning; the services keep
    // running.
    if (auto r = local_services::KeepPorts(o.dataDir, {{"vws", portOf(running->VwsUrl())},
                                                       {"content", portOf(running->ContentUrl())},
                                                       {"query", portOf(running->QueryUrl())}});
        !r)
        fmt::print(stderr, "arcon serve: {} (the ports will change on the next start)\n", r.error().message);
    const auto& c = running->credentials();
    if (o.env) {
        const std::pair<const char*, std::string> settings[] = {
            {"ARCON_VWS_URL", running->VwsUrl()},
            {"ARCON_VWS_ACCESS_KEY", c.accessKey},
            {"ARCON_VWS_SECRET_KEY", c.secretKey},
            {"ARCON_VWQ_URL", running->QueryUrl()},
            {"ARCON_VWS_CLIENT_ACCESS_KEY", c.clientAccessKey},
            {"ARCON_VWS_CLIENT_SECRET_KEY", c.clientSecretKey},
            {"ARCON_CONTENT_URL", running->ContentUrl()},
            {"ARCON_CONTENT_LOGIN", c.login},
            {"ARCON_CONTENT_PASSWORD", c.password},
        };
        // Quoted so that a character with a meaning to the shell reaches the variable unchanged.
        for (const auto& [name, value] : settings) fmt::print("export {}={}\n", name, ShellQuoted(value));
        // Output to a pipe is held back in a buffer, and the next step sleeps until a signal.
        // Without the flush the reader would wait for these lines until the server ends.
        std::fflush(stdout);
        int signal = 0;
        // Sleeps here while the services work in their own threads. Which of the two signals came
        // makes no difference.
        sigwait(&stopSignals, &signal);
        fmt::print(stderr, "arcon serve: stopping\n");
        running->Stop();
        return;
    }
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
    // Needed for the same reason as in the export form: the process goes to sleep right after it.
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    fmt::print(stderr, "arcon serve: stopping\n");
    running->Stop();
    // Destroyed while the log and the folder lock still exist. The early return above gets the
    // same order from the reverse order of declaration.
    running.reset();
}

}  // namespace

// The callbacks run long after this function has returned, and the options are bound by reference.
// The shared pointer captured in each callback is what keeps the fields alive until then.
void RegisterServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = app.add_subcommand("serve",
                                         "Run the local VWS-compatible service, its query service and the "
                                         "content server on loopback until interrupted");
    serve->add_option("--data", options->dataDir,
                      "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    // 0 is accepted and means the same as leaving the option out.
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
    serve
        ->add_option("--rate-limit", options->rateLimit,
                     "VWS requests allowed per second, 0 for no limit (default 15)")
        ->check(CLI::NonNegativeNumber);
    serve
        ->add_option("--processing-time", options->processingSeconds,
                     "Seconds a new or changed target stays 'processing' (default 3)")
        ->check(CLI::Range(0.0, 3600.0));
    serve->add_option("--add-user", options->addUser,
                      "Store a content server user (password read from standard input) and exit");
    serve->add_flag("--env", options->env,
                    "Print the settings as 'export ARCON_...=' lines for a shell instead of the listing");
    serve->add_option("--bind", options->bind,
                      "Address to listen on (default 127.0.0.1); another than loopback needs --tls-cert "
                      "and --tls-key");
    serve->add_option("--tls-cert", options->tlsCert, "PEM certificate chain: the services speak HTTPS only");
    serve->add_option("--tls-key", options->tlsKey, "PEM private key of --tls-cert");

    // Options such as --data may also follow the sub-command.
    serve->fallthrough();
    // A sub-command takes over the fallthrough setting at the moment it is created, so this and
    // the ones below have to come after the call above. That is what lets `serve users list --data
    // DIR` find --data two levels up.
    CLI::App* users = serve->add_subcommand("users", "List, add or remove content server users");
    // Exactly one of list, add and remove; a bare `serve users` is a usage error.
    users->require_subcommand(1);
    users->add_subcommand("list", "Print the logins, one a line")->callback([options] {
        ResolveDataFolder(*options);
        ListUsers(*options);
    });
    CLI::App* add =
        users->add_subcommand("add", "Add a user or set a new password (read from standard input)");
    add->add_option("LOGIN", options->addUser, "Login")->required();
    add->callback([options] {
        ResolveDataFolder(*options);
        AddUser(*options);
    });
    CLI::App* remove = users->add_subcommand("remove", "Remove a user and end its sessions");
    remove->add_option("LOGIN", options->login, "Login")->required();
    remove->callback([options] {
        ResolveDataFolder(*options);
        RemoveUser(*options);
    });
    CLI::App* backup = serve->add_subcommand(
        "backup", "Copy the databases, files and keys into a new folder (safe while serving)");
    backup->add_option("DIR", options->folder, "Backup folder, new or empty")->required();
    backup->callback([options] {
        ResolveDataFolder(*options);
        Backup(*options);
    });
    CLI::App* restore =
        serve->add_subcommand("restore", "Put a backup back in place (the server must be stopped)");
    restore->add_option("DIR", options->folder, "Folder made by 'arcon serve backup'")->required();
    restore->callback([options] {
        ResolveDataFolder(*options);
        Restore(*options);
    });

    // The raw `serve` pointer is good here because the app owns the sub-command and is the one
    // running this callback.
    serve->callback([options, serve] {
        // This callback also runs after that of a sub-command. Without the return, `serve backup
        // DIR` would make the backup and then start the server.
        if (!serve->get_subcommands().empty()) return;
        ResolveDataFolder(*options);
        // --add-user takes the place of the server run: the user is stored and the command ends.
        if (!options->addUser.empty())
            AddUser(*options);
        else
            Serve(*options);
    });
}

}  // namespace arcon::app
