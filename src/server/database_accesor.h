#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"
#include "vws/vws_records.h"

namespace arcon::net {
class HttpClient;
}
namespace arcon::ui {
class Image;
}

namespace arcon::server {

class TargetInfo;

// The content server client: signs in with the credentials it is given, keeps the token fresh with a
// sign-in every 1140 seconds of wall-clock time, and queries target records with it.
class DatabaseAccesor : public engine::Component {
public:
    // The sign-in answer.
    struct TovraLoginInfo {
        std::string result;
        std::string token;

        template <typename V>
        void VisitFields(V& v) {
            v("result", result);
            v("token", token);
        }
    };

    // A target record as the target-get request answers it.
    struct TovraTargetInfo {
        std::string result;
        int32_t id = 0;
        std::string name;
        std::string vuforia_target_id;
        int32_t city_id = 0;
        std::string position;
        int32_t size = 0;
        std::string image;
        std::string available_to;
        std::string created_at;
        std::string updated_at;
        int32_t customer_id = 0;

        template <typename V>
        void VisitFields(V& v) {
            v("result", result);
            v("id", id);
            v("name", name);
            v("vuforia_target_id", vuforia_target_id);
            v("city_id", city_id);
            v("position", position);
            v("size", size);
            v("image", image);
            v("available_to", available_to);
            v("created_at", created_at);
            v("updated_at", updated_at);
            v("customer_id", customer_id);
        }
    };

    // Wall-clock seconds between two sign-ins of the refresh chain.
    static constexpr double kRefreshSeconds = 1140;
    // Wall-clock seconds before a failed sign-in is tried again; the wait doubles up to kRefreshSeconds.
    static constexpr double kFirstRetrySeconds = 30;

    // The component that was set up last.
    static inline engine::Handle<DatabaseAccesor> instance;

    // Sets the base address (see ContentServerAddress); until one is accepted nothing is sent.
    Result<void> SetServerAddress(std::string_view address);
    const std::string& serverAddress() const { return serverAddress_; }
    // The HTTP client to send with; the shared one unless set.
    void SetClient(net::HttpClient* client) { client_ = client; }

    // Stops every task of the component (the refresh chain and the target queries under way) and starts a
    // new sign-in chain with these credentials.
    void ServerLogin(std::string m_login, std::string m_password);
    // Queries the target record and has `info` show it.
    void ServerGetTargetInfo(engine::Handle<TargetInfo> info, int32_t targerId);
    // Queries the target record and, when it names a cloud target, reads that target's summary through
    // the VWS tool (VuforiaTools::instance).
    void VuforiaGetTargetSummary(int32_t targetId);
    // Queries the target record; nothing is shown and `image` is not used.
    void ServerGetTargetImage(int32_t targetId, const engine::Handle<ui::Image>& image);

    // What the sign-ins and the queries came to, for callers that wait on them. The token itself is
    // never offered.
    bool HasToken() const { return !serverToken_.empty(); }
    bool signInPending() const { return signInPending_; }
    int signInsAnswered() const { return signInsAnswered_; }
    // Set by a failed sign-in, cleared by a successful one.
    const std::optional<Error>& lastSignInError() const { return lastSignInError_; }
    int queriesFinished() const { return queriesFinished_; }
    // Set when the last finished query failed, cleared when it succeeded.
    const std::optional<Error>& lastQueryError() const { return lastQueryError_; }
    // The record read by the last successful query.
    const std::optional<TovraTargetInfo>& lastTargetRecord() const { return lastTargetRecord_; }
    // The cloud-target summary read by the last VuforiaGetTargetSummary; none when it found none.
    const std::optional<vws::VtTargetSummary>& cloudTargetSummary() const { return cloudTargetSummary_; }

protected:
    void Setup() override;

private:
    enum class Query { ShowInfo, CloudSummary, Image };

    engine::Task SignInChain(std::string login, std::string password);
    engine::Task TargetGetTask(int32_t id, Query query, engine::Handle<TargetInfo> info);
    void ReadCloudSummary(const std::string& cloudTargetId);
    void FinishQuery(std::optional<Error> error);
    net::HttpClient& client() const;

    std::string serverToken_;
    std::string serverAddress_;
    std::string SignInPage_;
    std::string GetTargetInfo_;
    net::HttpClient* client_ = nullptr;

    bool signInPending_ = false;
    int signInsAnswered_ = 0;
    std::optional<Error> lastSignInError_;
    int queriesFinished_ = 0;
    std::optional<Error> lastQueryError_;
    std::optional<TovraTargetInfo> lastTargetRecord_;
    std::optional<vws::VtTargetSummary> cloudTargetSummary_;
};

}  // namespace arcon::server
