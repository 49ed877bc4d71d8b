#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"
#include "platform/settings/password_hash.h"

namespace arcon::engine {
class SceneObject;
}
namespace arcon::settings {
struct Settings;
}
namespace arcon::ui {
class InputField;
class Label;
}  // namespace arcon::ui

namespace arcon::server {

// The login panel in front of the administrator screens. The typed login and password are checked
// locally against the configured administrator logins and password hash; on a match the panel goes away
// two seconds of game time later.
class AdminTestRequest : public engine::Component {
public:
    static constexpr std::string_view kWrongLoginText = "Неправильный логин или пароль";
    static constexpr double kDeactivationDelaySeconds = 2;

    engine::Handle<ui::Label> loginField;
    engine::Handle<ui::InputField> passwordField;
    engine::Handle<ui::Label> ErrorField;
    engine::Handle<engine::SceneObject> loginPanel;
    // The login and password read by the last check.
    std::string user;
    std::string password;

    // The accepted logins (empty names are ignored) and the password hash (PasswordHash text form). A hash
    // that cannot be read, like none at all, leaves the gate refusing everyone.
    void SetCredentials(std::vector<std::string> adminLogins, std::string_view adminPasswordHash);
    void SetCredentials(const settings::Settings& settings);

    // Reads the login and the password and opens the gate or shows the error text.
    void CheckLogin();
    // Hides the object after kDeactivationDelaySeconds of game time.
    engine::Task DelayerDeactivation(engine::Handle<engine::SceneObject> deactivateObject);
    // The absolute path of the device's external storage directory; empty (with a log line) when the
    // platform cannot say.
    std::string GetAndroidExternalStoragePath();

private:
    bool Matches(std::string_view login, std::string_view secret) const;

    std::vector<std::string> adminLogins_;
    std::optional<settings::PasswordHash> passwordHash_;
};

}  // namespace arcon::server
