/*
 * Signs in to the content server and, with the token from that answer, posts a target-file request
 * for one fixed target record. The address and credentials have to be set beforehand, through
 * Configure or the separate setters. MethodBoy starts the task, which runs the two requests
 * strictly one after the other and gives up with a log line if the sign-in yields no token.
 */
#include "server/sample_audio_uploader.h"

#include <memory>
#include <utility>

#include "media/image_manager.h"
#include "platform/engine/debug_log.h"
#include "platform/json/reader.h"
#include "platform/net/http_client.h"
#include "platform/settings/settings.h"
#include "platform/ui/label.h"
#include "server/content_server_address.h"
#include "server/content_server_requests.h"

namespace arcon::server {

using engine::DebugLog;

namespace {

// Does nothing when there is no image manager or it has no errorText label.
void SetStatusLine(std::string_view text) {
    media::ImageManager* manager = media::ImageManager::instance.Get();
    if (manager != nullptr && manager->errorText) manager->errorText->text = std::string(text);
}

}  // namespace

net::HttpClient& SampleAudioUploader::client() const {
    return client_ != nullptr ? *client_ : net::HttpClient::Shared();
}

Result<void> SampleAudioUploader::SetServerAddress(std::string_view address) {
    auto valid = ContentServerAddress(address);
    if (!valid) return std::unexpected(valid.error());
    serverAddress_ = std::move(*valid);
    return {};
}

void SampleAudioUploader::SetCredentials(std::string login, std::string password) {
    login_ = std::move(login);
    password_ = std::move(password);
}

// The credentials are stored even when the address is refused; the result speaks for the address
// alone.
Result<void> SampleAudioUploader::Configure(const settings::Settings& settings) {
    SetCredentials(settings.contentLogin, settings.contentPassword);
    return SetServerAddress(settings.contentUrl);
}

// Does not stop an earlier run, so a second call during one starts a second sign-in and request.
void SampleAudioUploader::MethodBoy() { StartTask(NumeratorBoy()); }

engine::Task SampleAudioUploader::NumeratorBoy() {
    if (serverAddress_.empty()) {
        DebugLog::Log("No content server address");
        co_return;
    }
    // login_ and password_ are copied into the request, so the task can be started again without
    // setting them anew. The token is kept in this run only.
    net::Request signIn = ContentServerRequests::SignIn(serverAddress_, login_, password_);
    DebugLog::Log("Trying To Connect To Server");
    std::shared_ptr<net::HttpExchange> answer = client().Send(std::move(signIn));
    co_await *answer;
    if (answer->HasError()) {
        DebugLog::Log("error: " + answer->error());
        co_return;
    }
    auto tokenboy = json::Read<Tokenboy>(answer->text());
    if (!tokenboy) {
        DebugLog::Log("Sign-in answer unreadable: " + tokenboy.error().message);
        co_return;
    }
    if (tokenboy->token.empty()) {
        DebugLog::Log("No token");
        co_return;
    }

    // The null file means the form has just target_id and the token, with no file part.
    net::Request add = ContentServerRequests::TargetFileAdd(serverAddress_, kTargetRecordId, nullptr,
                                                            std::move(tokenboy->token));
    // The component's own label takes precedence; the image manager's line is used only without
    // one. The text is set before sending, so it shows while the request is under way.
    if (ui::Label* label = statusLabel.Get())
        label->text = std::string(kUploadingText);
    else
        SetStatusLine(kUploadingText);
    std::shared_ptr<net::HttpExchange> registered = client().Send(std::move(add));
    co_await *registered;
}

}  // namespace arcon::server
