#pragma once

#include <string_view>

#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/settings/settings.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "server/admin_test_request.h"
#include "server/database_accesor.h"
#include "server/target_info.h"

namespace arcon::layouts {

// The administrator gate: a login panel (the login input with the label that shows it, the password
// input, the error label and the login control bound to CheckLogin) over the administrator panel it
// uncovers.
struct AdminGateScreen {
    engine::Handle<server::AdminTestRequest> gate;
    engine::Handle<engine::SceneObject> loginPanel;
    engine::Handle<engine::SceneObject> adminPanel;
    engine::Handle<ui::InputField> loginInput;
    engine::Handle<ui::Label> loginLabel;
    engine::Handle<ui::InputField> passwordInput;
    engine::Handle<ui::Label> errorLabel;
    engine::Handle<ui::Button> loginButton;

    static AdminGateScreen Build(engine::SceneObject& parent, const settings::Settings& settings);
};

// The target-info screen: signs in to the content server with the typed credentials, and shows the
// record of the typed target id (creation time, name, time of the last change).
struct TargetInfoScreen {
    engine::Handle<server::DatabaseAccesor> accesor;
    engine::Handle<server::TargetInfo> info;
    engine::Handle<ui::InputField> loginInput;
    engine::Handle<ui::InputField> passwordInput;
    engine::Handle<ui::Button> signInButton;
    engine::Handle<ui::InputField> targetIdInput;
    engine::Handle<ui::Button> showButton;
    engine::Handle<ui::Label> dateValue;
    engine::Handle<ui::Label> nameValue;
    engine::Handle<ui::Label> updateValue;

    // An address the content server client refuses leaves the screen sending nothing; the error says why.
    static TargetInfoScreen Build(engine::SceneObject& parent, std::string_view contentAddress);
};

}  // namespace arcon::layouts
