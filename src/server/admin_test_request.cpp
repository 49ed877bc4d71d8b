/*
 * Checks a typed login and password against a login list and a password hash held in memory, then
 * either hides the login panel or writes the error text. SetCredentials has to come first: until
 * it has stored a login and a readable hash, Matches refuses every attempt. CheckLogin copies the
 * fields into user and password, asks Matches and on success starts the delayed hiding as a task.
 * The Android storage lookup shares no state with the login.
 */
#include "server/admin_test_request.h"

#include <utility>

#include "platform/android/android_bridge.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/scene_object.h"
#include "platform/settings/settings.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::server {

using engine::DebugLog;

void AdminTestRequest::SetCredentials(std::vector<std::string> adminLogins,
                                      std::string_view adminPasswordHash) {
    adminLogins_.clear();
    for (auto& login : adminLogins)
        if (!login.empty()) adminLogins_.push_back(std::move(login));
    // Dropped before parsing, so an empty or unreadable new hash also revokes the old one.
    passwordHash_.reset();
    if (adminPasswordHash.empty()) return;
    auto hash = settings::PasswordHash::Parse(adminPasswordHash);
    if (!hash) {
        DebugLog::Log("Administrator password hash unreadable: " + hash.error().message);
        return;
    }
    passwordHash_ = std::move(*hash);
}

void AdminTestRequest::SetCredentials(const settings::Settings& settings) {
    SetCredentials(settings.adminLogins, settings.adminPasswordHash);
}

bool AdminTestRequest::Matches(std::string_view login, std::string_view secret) const {
    if (!passwordHash_ || adminLogins_.empty()) return false;
    bool loginKnown = false;
    // No early exit: a match at the start of the list costs as many comparisons as one at the end.
    for (const std::string& name : adminLogins_) loginKnown |= crypto::ConstantTimeEqual(name, login);
    // The password is hashed whatever the login, so the time taken does not tell a known login apart.
    const bool passwordGood = passwordHash_->Verify(secret);
    return loginKnown && passwordGood;
}

void AdminTestRequest::CheckLogin() {
    // A field that is not there reads as empty text, which equals no stored login because
    // SetCredentials drops empty names.
    user = loginField ? loginField->text : std::string();
    password = passwordField ? passwordField->text() : std::string();
    if (Matches(user, password)) {
        StartTask(DelayerDeactivation(loginPanel));
        return;
    }
    if (ErrorField) ErrorField->text = std::string(kWrongLoginText);
}

engine::Task AdminTestRequest::DelayerDeactivation(engine::Handle<engine::SceneObject> deactivateObject) {
    co_await engine::WaitSeconds{kDeactivationDelaySeconds};
    // Tested after the wait, since the object may be gone by then.
    if (deactivateObject) deactivateObject->SetActive(false);
}

std::string AdminTestRequest::GetAndroidExternalStoragePath() {
    auto directory =
        android::AndroidBridge::Current().CallStatic("android.os.Environment", "getExternalStorageDirectory");
    if (!directory) {
        DebugLog::Log("External storage unknown: " + directory.error().message);
        return {};
    }
    auto path = (*directory)->CallString("getAbsolutePath");
    if (!path) {
        DebugLog::Log("External storage unknown: " + path.error().message);
        return {};
    }
    return std::move(*path);
}

}  // namespace arcon::server
