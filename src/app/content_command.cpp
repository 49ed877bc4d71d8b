/*
 * Reads target records from the content server for the "content list" and "content target"
 * commands. Each callback builds a session that loads the settings, chooses the configured server
 * or starts an embedded one, and prints text or JSON. The list is fetched with plain blocking
 * requests; a single record goes through the client component in a headless scene, whose frames
 * must be run for the answers to arrive. On request the record's cloud target is then looked up
 * through the VWS client. Failures leave by an exception carrying the exit code, so the session is
 * torn down on every such path.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "local_services/local_services.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/headless/headless_driver.h"
#include "platform/json/writer.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "platform/ui/label.h"
#include "server/content_server_requests.h"
#include "server/database_accesor.h"
#include "server/target_info.h"
#include "server/target_record_listing.h"
#include "server/token_cut.h"
#include "vws/target_name_index.h"
#include "vws/vws_client.h"
#include "vws/vws_error.h"

namespace arcon::app {

namespace {

// Both sub-commands share one instance; the id and the vws flag have an effect just for "target".
struct ContentOptions {
    std::string configFile;
    std::string dataDir;
    bool verbose = false;
    int32_t id = 0;
    bool vws = false;
};

// One run of `arcon content target`: the settings, the content server (the configured one or the
// embedded local one), and a headless scene with the client component and the record display.
class ContentSession {
public:
    explicit ContentSession(const ContentOptions& options) : options_(options) {
        // Installed before the settings are loaded, so their log lines follow --verbose as well.
        // The lambda holds the session's address, which is one reason why a session must not be
        // copied.
        sink_.Set([this](std::string_view line) {
            if (line.starts_with("requestError: ")) lastRequestError_ = std::string(line.substr(14));
            if (options_.verbose) fmt::print(stderr, "{}\n", line);
        });
        auto loaded = LoadCommandSettings(options.configFile);
        // Leaving the constructor by an exception skips the session's destructor, but the members
        // already built are destroyed, so the earlier log sink comes back.
        if (!loaded) Exit(kExitUsage, loaded.error().message);
        settings_ = std::move(*loaded);
        dataDir_ = DataFolder(options.dataDir, settings_);

        ApplyNetworkBounds(settings_);
        // Frames take no time of their own: the waits that matter here are the network's.
        driver_.SetFrameSeconds(0);
    }

    // The members go in reverse order: the scene first, then the embedded services.
    ~ContentSession() = default;
    ContentSession(const ContentSession&) = delete;
    ContentSession& operator=(const ContentSession&) = delete;

    // Throws instead of ending the process, so destructors still run. Because it can't return,
    // callers may use a result right after checking it.
    [[noreturn]] void Exit(int code, const std::string& message) {
        fmt::print(stderr, "arcon content: {}\n", message);
        ExitWith(code);
    }

    // `arcon content list`: every record the content server shows to this login.
    void RunList() {
        const bool embeddedContent = settings_.contentUrl.empty();
        std::string address, login, password;
        // Has to come before the notice, which prints the address filled in here. With no
        // configured server this call is also what starts the embedded one.
        ContentServer(address, login, password);
        if (embeddedContent)
            Notice(fmt::format(
                "no content server configured; using the embedded local service at {} (data in {})", address,
                dataDir_));
        const net::HttpExchange signIn = net::HttpClient::Shared().SendBlocking(
            server::ContentServerRequests::SignIn(address, login, password));
        if (signIn.HasError()) Exit(kExitFailure, SignInFailure(signIn.ToError(), address));
        Result<std::string> token = server::TokenCut::Cut(signIn.text());
        // A missing token and an empty one are treated alike: without a token the listing can't be
        // requested.
        if (!token || token->empty())
            Exit(kExitFailure, "the content server answered the sign-in without a token");
        auto records = server::TargetRecordListing::Fetch(address, *token);
        if (!records) Exit(kExitFailure, records.error().message);

        // Tested before the empty case, so a script gets a valid document with an empty "records"
        // array instead of no output.
        if (Output().json) {
            json::Writer w;
            w.BeginObject().Key("records").BeginArray();
            for (const auto& r : *records)
                w.BeginObject()
                    .Key("id")
                    .Int(r.id)
                    .Key("name")
                    .String(r.name)
                    .Key("vuforia_target_id")
                    .String(r.vuforia_target_id)
                    .Key("created")
                    .String(r.created_at)
                    .Key("updated")
                    .String(r.updated_at)
                    .EndObject();
            w.EndArray().EndObject();
            PrintJson(w.text());
            return;
        }
        // No records is not a failure: the exit code stays 0, stdout stays empty, and the remark
        // goes to stderr unless --quiet is given.
        if (records->empty()) {
            if (!Output().quiet)
                fmt::print(stderr, "arcon content: the content server shows no target records to {}\n",
                           login);
            return;
        }
        // One record a line: its id, a tab, its name.
        for (const auto& r : *records) fmt::print("{}\t{}\n", r.id, r.name);
    }

    void Run() {
        const bool embeddedContent = settings_.contentUrl.empty();
        // The embedded VWS service matters only with --vws. Without that flag missing keys are no
        // concern, and no notice mentions them.
        const bool embeddedVws = options_.vws && !settings_.HasVwsKeys();
        // Comes first, so settings that contradict each other end the command before an embedded
        // service is started.
        CheckVwsSettings();
        std::string address, login, password;
        ContentServer(address, login, password);
        // Local() returns the same instance each time, so both addresses belong to one running
        // service with one data folder. One notice covers both parts instead of two.
        if (embeddedContent && embeddedVws)
            Notice(
                fmt::format("no content server and no VWS keys configured; using the embedded local services "
                            "at {} and {} (data in {})",
                            Local().ContentUrl(), Local().VwsUrl(), dataDir_));
        else if (embeddedContent)
            Notice(fmt::format(
                "no content server configured; using the embedded local service at {} (data in {})", address,
                dataDir_));
        else if (embeddedVws)
            Notice(fmt::format("no VWS keys configured; using the embedded local service at {} (data in {})",
                               Local().VwsUrl(), dataDir_));

        engine::SceneObject& canvas = driver_.canvas();
        auto* accesor = canvas.CreateChild("DatabaseAccesor")->AddComponent<server::DatabaseAccesor>();
        if (auto r = accesor->SetServerAddress(address); !r) Exit(kExitUsage, r.error().message);
        engine::SceneObject* panel = canvas.CreateChild("TargetInfo");
        auto* info = panel->AddComponent<server::TargetInfo>();
        // The component writes the record into these labels, and the output below reads them back.
        // They have to be attached before the query is sent.
        info->dateValue = panel->CreateChild("Date")->AddComponent<ui::Label>();
        info->nameValue = panel->CreateChild("Name")->AddComponent<ui::Label>();
        info->updateValue = panel->CreateChild("Updated")->AddComponent<ui::Label>();
        driver_.RunFrame();  // set-up

        // The count is taken before the request, so the wait below ends on a new answer and not on
        // one counted earlier.
        const int answered = accesor->signInsAnswered();
        // Login and password are moved away here and not used again; the address is still needed
        // for the error message.
        accesor->ServerLogin(std::move(login), std::move(password));
        // Waits for either outcome, since a failed sign-in may show up as an error without raising
        // the count. The error is checked first below, and then a sign-in that was answered but
        // brought no token.
        RunUntil([&] { return accesor->signInsAnswered() > answered || accesor->lastSignInError(); });
        if (const auto& e = accesor->lastSignInError()) Exit(kExitFailure, SignInFailure(*e, address));
        if (!accesor->HasToken())
            Exit(kExitFailure, "the content server answered the sign-in without a token");

        accesor->ServerGetTargetInfo(info, options_.id);
        RunQuery(*accesor);
        // If no record was kept, an empty one stands in. Its cloud id is empty, so the VWS lookup
        // is skipped and the cloud target is reported as none.
        const server::DatabaseAccesor::TovraTargetInfo record =
            accesor->lastTargetRecord().value_or(server::DatabaseAccesor::TovraTargetInfo{});

        std::optional<vws::VtTargetSummary> summary;
        std::string cloudId = record.vuforia_target_id;
        if (options_.vws && !cloudId.empty()) {
            vws::VwsClient client = VwsClientOf();
            // A published record holds the target's name there, not its id: find the id by name.
            if (!IsVwsId(cloudId)) {
                // The index is loaded for this client's endpoint from the data folder and
                // refreshed before the search. If the refresh fails the command ends, and no
                // answer is given from the loaded entries.
                auto index = vws::TargetNameIndex::Load(fs::Path(dataDir_) / vws::TargetNameIndex::kFileName,
                                                        client.endpoint());
                if (auto r = index.Refresh(client); !r) Exit(kExitFailure, r.error().message);
                std::string found;
                // The loop runs to the end, so if several targets share the name, the last entry
                // is taken.
                for (const auto& e : index.entries())
                    if (e.name == cloudId) found = e.id;
                if (found.empty())
                    Exit(kExitFailure,
                         fmt::format("the VWS database has no target named '{}' (the cloud target of "
                                     "record {})",
                                     cloudId, options_.id));
                // From here on the variable holds a real id, whichever form the record had, and
                // the output prints this id.
                cloudId = found;
            }
            auto read = client.TargetSummary(cloudId);
            if (!read) Exit(kExitFailure, read.error().message);
            summary = std::move(*read);
        }

        if (Output().json) {
            json::Writer w;
            // Name and dates come from the labels, as in the plain output, so both forms show the
            // same text.
            w.BeginObject()
                .Key("id")
                .Int(record.id)
                .Key("name")
                .String(info->nameValue->text)
                .Key("created")
                .String(info->dateValue->text)
                .Key("updated")
                .String(info->updateValue->text);
            // The key appears only when --vws was given. A null then means that the record has no
            // cloud target, while a missing key means that none was asked for.
            if (options_.vws) {
                w.Key("cloud_target");
                if (!summary) {
                    w.Null();
                } else {
                    w.BeginObject()
                        .Key("target_id")
                        .String(cloudId)
                        .Key("name")
                        .String(summary->target_name)
                        .Key("status")
                        .String(summary->status)
                        .Key("active_flag")
                        .Bool(summary->active_flag)
                        .Key("tracking_rating")
                        .Int(summary->tracking_rating)
                        .Key("total_recos")
                        .Int(summary->total_recos)
                        .EndObject();
                }
            }
            w.EndObject();
            PrintJson(w.text());
            return;
        }
        fmt::print("created: {}\nname: {}\nupdated: {}\n", info->dateValue->text, info->nameValue->text,
                   info->updateValue->text);
        if (!options_.vws) return;
        if (!summary) {
            fmt::print("cloud target: none\n");
            return;
        }
        fmt::print("cloud target: {}\n", cloudId);
        fmt::print("cloud target name: {}\n", summary->target_name);
        fmt::print("status: {}\n", summary->status);
        fmt::print("active: {}\n", summary->active_flag ? "true" : "false");
        fmt::print("tracking rating: {}\n", summary->tracking_rating);
        fmt::print("reco rating: {}\n", summary->reco_rating);
        fmt::print("upload date: {}\n", summary->upload_date);
        fmt::print("total recos: {}\n", summary->total_recos);
        fmt::print("current month recos: {}\n", summary->current_month_recos);
        fmt::print("previous month recos: {}\n", summary->previous_month_recos);
    }

private:
    // The content server's address and the login to sign in with: the configured ones, else the embedded
    // local service's.
    void ContentServer(std::string& address, std::string& login, std::string& password) {
        // An address and a login are taken from the same source, so a configured login is not sent
        // to the embedded service.
        if (settings_.contentUrl.empty()) {
            local_services::LocalServices& local = Local();
            address = local.ContentUrl();
            login = local.credentials().login;
            password = local.credentials().password;
            return;
        }
        // A configured address needs a login, and its absence is a usage error. An empty password
        // is passed on as it is.
        if (settings_.contentLogin.empty())
            Exit(kExitUsage, "ARCON_CONTENT_URL is set but ARCON_CONTENT_LOGIN is not");
        address = settings_.contentUrl;
        login = settings_.contentLogin;
        password = settings_.contentPassword;
    }

    // A VWS target id: 32 lowercase hexadecimal digits.
    static bool IsVwsId(const std::string& text) {
        // Anything else counts as a target name: 31 digits, or 32 with an uppercase "A" among
        // them, lead to the lookup by name.
        return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    }

    // The one line for a refused or failed sign-in: the cause and what to check.
    static std::string SignInFailure(const Error& e, const std::string& address) {
        if (e.code == ErrorCode::Network) return vws::TransportFailure(address, e.message);
        // The status is searched for in the message text. The leading space keeps it from matching
        // inside a longer number such as 1401.
        if (e.message.find(" 401") != std::string::npos || e.message.find(" 403") != std::string::npos)
            return fmt::format(
                "the content server refused the sign-in ({}): check ARCON_CONTENT_LOGIN and "
                "ARCON_CONTENT_PASSWORD",
                e.message);
        return "sign-in to the content server failed: " + e.message;
    }

    vws::VwsClient VwsClientOf() {
        ApplyNetworkBounds(settings_);
        // Keys and address are taken as a set. Without configured keys the client gets the
        // embedded service's own address and keys, starting that service if nothing has done so
        // yet.
        if (settings_.HasVwsKeys())
            return vws::VwsClient({settings_.VwsAddress(), settings_.vwsAccessKey, settings_.vwsSecretKey});
        local_services::LocalServices& local = Local();
        return vws::VwsClient({local.VwsUrl(), local.credentials().accessKey, local.credentials().secretKey});
    }

    local_services::LocalServices& Local() {
        // Started at first use and kept for the session, so a run with both services configured
        // starts nothing, and later callers share the one instance.
        if (local_) return *local_;
        auto started = StartEmbeddedServices(dataDir_);
        if (!started)
            Exit(kExitFailure, "the embedded local service did not start: " + started.error().message);
        local_ = std::move(*started);
        return *local_;
    }

    void CheckVwsSettings() {
        if (!options_.vws) return;
        // True when exactly one of the two keys is present. With just the access key it compares
        // true with false and exits; with both or neither the sides are equal and the check
        // passes.
        if (settings_.HasVwsKeys() != !settings_.vwsSecretKey.empty())
            Exit(kExitUsage, "ARCON_VWS_ACCESS_KEY and ARCON_VWS_SECRET_KEY must be set together");
        if (!settings_.HasVwsKeys() && !settings_.vwsUrl.empty())
            Exit(
                kExitUsage,
                "ARCON_VWS_URL is set but the VWS keys (ARCON_VWS_ACCESS_KEY, ARCON_VWS_SECRET_KEY) are not");
    }

    // Every transfer has its own bounds, so these loops end.
    void RunUntil(const std::function<bool()>& done) {
        // A frame runs first, since frames move the scene's requests along. The second test avoids
        // a pointless 20 ms wait when that frame already brought the answer.
        while (!done()) {
            driver_.RunFrame();
            if (!done()) net::HttpClient::Shared().Wait(std::chrono::milliseconds(20));
        }
    }

    void RunQuery(server::DatabaseAccesor& accesor) {
        // The count is read after the query has been started, so this relies on the query
        // finishing in the loop below and not inside the call that started it.
        const int finished = accesor.queriesFinished();
        RunUntil([&] { return accesor.queriesFinished() > finished; });
        if (const auto& e = accesor.lastQueryError()) {
            // A 404 gets its own message, because here it means that the id is unknown and not
            // that the server is failing.
            if (e->code == ErrorCode::Http && e->message.find(" 404") != std::string::npos)
                Exit(kExitFailure, fmt::format("the content server has no target record {}", options_.id));
            Exit(kExitFailure,
                 fmt::format("the query for target record {} failed: {}", options_.id, e->message));
        }
    }

    // Declared first and so destroyed last: lines logged while the scene and the embedded services
    // shut down still reach this session's sink.
    CommandLogSink sink_;
    // A reference, so the options must outlive the session. The callbacks ensure that by holding
    // the shared pointer for as long as the session exists.
    const ContentOptions& options_;
    settings::Settings settings_;
    std::string dataDir_;
    std::string lastRequestError_;
    // Declared before the driver, so the scene and its client component are gone before the
    // service they talk to stops.
    std::unique_ptr<local_services::LocalServices> local_;
    headless::HeadlessDriver driver_;
};

}  // namespace

void RegisterContentCommand(CLI::App& app) {
    // CLI11 writes into these fields during the parse, after this function has returned. The two
    // callbacks hold copies of the pointer and keep the fields alive.
    auto o = std::make_shared<ContentOptions>();
    CLI::App* content = app.add_subcommand("content", "The content server: target records");
    content->require_subcommand(1);
    // Set before the sub-commands are added, because CLI11 copies this setting to a child when it
    // is created. It lets "arcon content target 5 --verbose" reach the option declared on the
    // parent.
    content->fallthrough();
    content->add_option("--config", o->configFile,
                        "Settings file (default $XDG_CONFIG_HOME/arcon/settings.json)");
    content->add_option("--data", o->dataDir, "Data folder (default $ARCON_DATA, else $XDG_DATA_HOME/arcon)");
    content->add_flag("--verbose", o->verbose, "Write the debug log to stderr");

    CLI::App* target = content->add_subcommand("target", "One target record: created, name, updated");
    target->add_option("ID", o->id, "Target record id")->required();
    target->add_flag("--vws", o->vws, "Also print the summary of the record's cloud target");
    CLI::App* list = content->add_subcommand(
        "list", "The target records the content server shows to this login: id, a tab, name");
    // Added once to the parent; "target" and "list" both accept it through the fallthrough.
    AddJsonFlag(content);
    target->callback([o] {
        // The session is a local object, so an exit thrown from inside it still stops the embedded
        // services and restores the log sink before the exception leaves the callback.
        ContentSession session(*o);
        session.Run();
    });
    list->callback([o] {
        ContentSession session(*o);
        session.RunList();
    });
}

}  // namespace arcon::app
