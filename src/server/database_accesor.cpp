/*
 * Keeps a content server token fresh in one long-running task and uses it for target record
 * queries in short ones. SetServerAddress has to succeed before ServerLogin, whose sign-in chain
 * fills serverToken_; a query started while that is empty fails without sending anything. The
 * public query methods all run TargetGetTask and differ only in the Query value, which decides
 * what happens to the record once it is read. Outcomes are left in the counters and last-error
 * members, where callers can poll them.
 */
#include "server/database_accesor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/engine/debug_log.h"
#include "platform/json/reader.h"
#include "platform/net/http_client.h"
#include "server/content_server_address.h"
#include "server/content_server_requests.h"
#include "server/target_info.h"
#include "vws/vuforia_tools.h"

namespace arcon::server {

using engine::DebugLog;

namespace {

// VWS target ids are hexadecimal; anything else from the content server must not reach a request path.
bool IsCloudTargetId(std::string_view id) {
    // Accepts 1 to 64 ASCII letters and digits, which keeps out characters such as '/', '?' and
    // '%' that would change the path.
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

}  // namespace

void DatabaseAccesor::Setup() { instance = this; }

// Looked up at each send, so SetClient also affects the next pass of a chain already running. The
// pointer is not owned and has to outlive its use.
net::HttpClient& DatabaseAccesor::client() const {
    return client_ != nullptr ? *client_ : net::HttpClient::Shared();
}

// A refused address leaves the previous one in force. A running sign-in chain picks up a new
// address on its next pass, because it reads serverAddress_ each time.
Result<void> DatabaseAccesor::SetServerAddress(std::string_view address) {
    auto valid = ContentServerAddress(address);
    if (!valid) return std::unexpected(valid.error());
    serverAddress_ = std::move(*valid);
    SignInPage_ = serverAddress_ + std::string(ContentServerRequests::kSignInPath);
    GetTargetInfo_ = serverAddress_ + std::string(ContentServerRequests::kTargetGetPath);
    return {};
}

void DatabaseAccesor::ServerLogin(std::string m_login, std::string m_password) {
    StopAllTasks();
    // A chain stopped while waiting for its answer never reaches its own reset of this flag. In
    // the same way, a query stopped here never reaches FinishQuery and is not counted in
    // queriesFinished().
    signInPending_ = false;
    if (serverAddress_.empty()) {
        DebugLog::Log("No content server address");
        lastSignInError_ = Error(ErrorCode::Invalid, "no content server address is set");
        return;
    }
    StartTask(SignInChain(std::move(m_login), std::move(m_password)));
}

void DatabaseAccesor::ServerGetTargetInfo(engine::Handle<TargetInfo> info, int32_t targerId) {
    StartTask(TargetGetTask(targerId, Query::ShowInfo, std::move(info)));
}

void DatabaseAccesor::VuforiaGetTargetSummary(int32_t targetId) {
    StartTask(TargetGetTask(targetId, Query::CloudSummary, nullptr));
}

void DatabaseAccesor::ServerGetTargetImage(int32_t targetId, const engine::Handle<ui::Image>& image) {
    static_cast<void>(image);
    StartTask(TargetGetTask(targetId, Query::Image, nullptr));
}

// One task for the whole chain: each pass signs in once and then waits out the refresh time, so a new
// ServerLogin (which stops the component's tasks) always leaves exactly one chain.
engine::Task DatabaseAccesor::SignInChain(std::string login, std::string password) {
    double retrySeconds = kFirstRetrySeconds;
    for (;;) {
        // The credentials are copied, not moved, because later passes of the loop need them again.
        net::Request request = ContentServerRequests::SignIn(serverAddress_, login, password);
        DebugLog::Log("Trying To Connect To Server");
        signInPending_ = true;
        std::shared_ptr<net::HttpExchange> exchange = client().Send(std::move(request));
        co_await *exchange;
        signInPending_ = false;
        // Counts failed exchanges too. There is no co_await between here and the update of
        // lastSignInError_, so the task does not suspend with the two out of step.
        ++signInsAnswered_;
        DebugLog::Log("error: " + exchange->error());
        DebugLog::Log("response code: " + std::to_string(exchange->statusCode()));

        std::optional<Error> failure;
        if (exchange->HasError()) {
            failure = exchange->ToError();
        } else if (auto info = json::Read<TovraLoginInfo>(exchange->text()); !info) {
            failure = Error(ErrorCode::Invalid, "the sign-in answer is not a JSON object");
        } else {
            serverToken_ = std::move(info->token);
        }

        if (!failure) {
            lastSignInError_.reset();
            retrySeconds = kFirstRetrySeconds;
            co_await engine::WaitRealtime{kRefreshSeconds};
            continue;
        }
        // The token held so far stays; it may well still be good.
        DebugLog::Log("Sign-in failed, trying again in " + std::to_string(static_cast<int>(retrySeconds)) +
                      " s");
        lastSignInError_ = std::move(failure);
        const double wait = retrySeconds;
        // The wait is saved before doubling, so repeated failures wait 30, 60, 120, 240, 480, 960
        // and then 1140 seconds each time, as 1920 is capped. A success sets it back to 30.
        retrySeconds = std::min(retrySeconds * 2, kRefreshSeconds);
        co_await engine::WaitRealtime{wait};
    }
}

// Every path through TargetGetTask that runs to its end calls this exactly once, so a caller can
// note queriesFinished() and wait for it to grow.
void DatabaseAccesor::FinishQuery(std::optional<Error> error) {
    ++queriesFinished_;
    lastQueryError_ = std::move(error);
}

engine::Task DatabaseAccesor::TargetGetTask(int32_t id, Query query, engine::Handle<TargetInfo> info) {
    // Cleared before the first possible exit, so a failed query cannot leave an earlier target's
    // summary looking like its result.
    if (query == Query::CloudSummary) cloudTargetSummary_.reset();
    if (serverToken_.empty()) {
        DebugLog::Log("No token");
        FinishQuery(Error(ErrorCode::Refused, "not signed in to the content server"));
        co_return;
    }
    net::Request request = ContentServerRequests::TargetGet(serverAddress_, id, serverToken_);
    DebugLog::Log("Trying To Connect To Server");
    std::shared_ptr<net::HttpExchange> exchange = client().Send(std::move(request));
    co_await *exchange;

    // An error answer (a refused token, an unknown id) is no target record: nothing is shown for it.
    if (exchange->HasError()) {
        DebugLog::Log("error: " + exchange->error());
        FinishQuery(exchange->ToError());
        co_return;
    }
    auto record = json::Read<TovraTargetInfo>(exchange->text());
    if (!record) {
        DebugLog::Log("Target record unreadable: " + record.error().message);
        FinishQuery(
            Error(ErrorCode::Invalid, "the target record is not readable: " + record.error().message));
        co_return;
    }
    lastTargetRecord_ = *record;

    switch (query) {
        case Query::ShowInfo:
            // The handle is tested only now because the component may have gone away while the
            // request was under way.
            if (info) info->InterpretTargetinfo(*record);
            break;
        case Query::CloudSummary:
            // A record without a cloud target is still a successful query; the summary just stays
            // empty.
            if (!record->vuforia_target_id.empty()) ReadCloudSummary(record->vuforia_target_id);
            break;
        case Query::Image:
            break;
    }
    // Comes after the switch so that the summary is already in place when the query counts as
    // finished. A summary that could not be read is logged and does not make the query fail.
    FinishQuery(std::nullopt);
}

void DatabaseAccesor::ReadCloudSummary(const std::string& cloudTargetId) {
    if (!IsCloudTargetId(cloudTargetId)) {
        DebugLog::Log("Bad cloud target id");
        return;
    }
    vws::VuforiaTools* tools = vws::VuforiaTools::instance.Get();
    if (tools == nullptr) {
        DebugLog::Log("No cloud target tool");
        return;
    }
    // A blocking call, as every request of the VWS tool.
    auto summary = json::Read<vws::VtTargetSummary>(tools->GetTargetSummary(cloudTargetId));
    if (!summary) {
        DebugLog::Log("Target summary unreadable: " + summary.error().message);
        return;
    }
    cloudTargetSummary_ = std::move(*summary);
}

}  // namespace arcon::server
