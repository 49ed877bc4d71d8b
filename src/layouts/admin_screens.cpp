/*
 * Builds two administrator screens out of scene objects and wires their controls. Each Build
 * creates the objects, keeps handles to them in the returned struct, and passes those handles to a
 * server component and to the button callbacks. The callbacks written here check their handles
 * first, so a press or an edit after part of a screen is gone does nothing.
 */
#include "layouts/admin_screens.h"

#include <charconv>
#include <string>

#include "layouts/screen_parts.h"
#include "platform/engine/debug_log.h"
#include "platform/ui/bind.h"

namespace arcon::layouts {

AdminGateScreen AdminGateScreen::Build(engine::SceneObject& parent, const settings::Settings& settings) {
    EnsureEventSystem(parent.engine());
    AdminGateScreen s;
    engine::SceneObject* root = Place(parent, "AdminGateScreen", {0, 0}, {1080, 1920});
    s.adminPanel = Place(*root, "AdminPanel", {0, 0}, {1080, 1920});
    ui::Label* title = AddLabel(*s.adminPanel, "Title", {0, 880}, {560, 64}, "Администрирование");
    title->fontStyle = ui::FontStyle::Bold;
    title->alignment = ui::TextAlignment::MiddleCenter;
    // Later siblings lie above: the login panel covers the administrator panel.
    engine::SceneObject* panel = Place(*root, "LoginPanel", {0, 0}, {1080, 1920});
    // An opaque panel in the screens' backdrop colour: it hides the administrator panel, the white input
    // fields stand out on it, and it joins the backdrop beside it whatever the window's shape.
    panel->AddComponent<ui::Image>()->color = {0.80f, 0.83f, 0.88f, 1};
    s.loginPanel = panel;
    ui::Label* heading = AddLabel(*panel, "Heading", {0, 320}, {600, 60}, "Вход администратора");
    heading->fontStyle = ui::FontStyle::Bold;
    heading->fontSize = 40;
    heading->alignment = ui::TextAlignment::MiddleCenter;

    ui::InputField* login = AddInput(*panel, "LoginInput", {0, 200}, {600, 70}, "Логин");
    s.loginInput = login;
    s.loginLabel = AddLabel(*panel, "LoginLabel", {0, 130}, {600, 50});
    // The callback captures a copy of the handle, because a reference into the local s would
    // dangle once Build has returned.
    engine::Handle<ui::Label> loginLabel = s.loginLabel;
    auto show = [loginLabel](const std::string& text) {
        if (ui::Label* l = loginLabel.Get()) l->text = text;
    };
    // The gate is given the label as its login field, not the input, so the label has to follow
    // both each change and the finished edit.
    login->onValueChanged.Add(show);
    login->onEndEdit.Add(show);
    ui::InputField* password = AddInput(*panel, "PasswordInput", {0, 40}, {600, 70}, "Пароль");
    password->contentType = ui::InputContentType::Password;
    s.passwordInput = password;
    s.errorLabel = AddLabel(*panel, "Error", {0, -40}, {600, 50});
    s.errorLabel->color = {0.70f, 0.10f, 0.10f, 1};

    auto* gate = panel->AddComponent<server::AdminTestRequest>();
    gate->loginField = s.loginLabel;
    gate->passwordField = s.passwordInput;
    gate->ErrorField = s.errorLabel;
    gate->loginPanel = s.loginPanel;
    gate->SetCredentials(settings);
    s.gate = gate;
    engine::Handle<server::AdminTestRequest> gateHandle(gate);
    s.loginButton = AddButton(*panel, "Login", {0, -140}, {300, 80}, "Войти");
    MakePrimary(*s.loginButton);
    if (auto* caption = s.loginButton->gameObject().GetComponentInChildren<ui::Label>())
        caption->alignment = ui::TextAlignment::MiddleCenter;
    s.loginButton->onClick.Add(ui::Bind(gateHandle, &server::AdminTestRequest::CheckLogin));
    return s;
}

// The client is made before the buttons because both capture it: one signs in and the other asks
// for a record through the same component.
TargetInfoScreen TargetInfoScreen::Build(engine::SceneObject& parent, std::string_view contentAddress) {
    EnsureEventSystem(parent.engine());
    TargetInfoScreen s;
    engine::SceneObject* root = Place(parent, "TargetInfoScreen", {0, 0}, {1080, 1920});
    auto* accesor = root->AddComponent<server::DatabaseAccesor>();
    // A refusal is only logged and building goes on, so the handles of the returned struct are set
    // either way.
    if (auto r = accesor->SetServerAddress(contentAddress); !r)
        engine::DebugLog::Log("Content server address refused: " + r.error().message);
    s.accesor = accesor;

    s.loginInput = AddInput(*root, "LoginInput", {0, 800}, {600, 70}, "Логин");
    s.passwordInput = AddInput(*root, "PasswordInput", {0, 710}, {600, 70}, "Пароль");
    s.passwordInput->contentType = ui::InputContentType::Password;
    s.signInButton = AddButton(*root, "SignIn", {0, 620}, {300, 80}, "Войти");
    engine::Handle<server::DatabaseAccesor> client(accesor);
    engine::Handle<ui::InputField> login = s.loginInput;
    engine::Handle<ui::InputField> password = s.passwordInput;
    s.signInButton->onClick.Add([client, login, password] {
        // The credentials are read at the press, so edits made after the screen was built count.
        if (client && login && password) client->ServerLogin(login->text(), password->text());
    });

    engine::SceneObject* card = Place(*root, "TargetInfo", {0, 200}, {900, 400});
    s.dateValue = AddLabel(*card, "Date", {0, 120}, {900, 50});
    s.nameValue = AddLabel(*card, "Name", {0, 40}, {900, 50});
    s.updateValue = AddLabel(*card, "Updated", {0, -40}, {900, 50});
    auto* info = card->AddComponent<server::TargetInfo>();
    info->dateValue = s.dateValue;
    info->nameValue = s.nameValue;
    info->updateValue = s.updateValue;
    s.info = info;

    s.targetIdInput = AddInput(*root, "TargetIdInput", {-160, 500}, {300, 70}, "Номер цели");
    s.showButton = AddButton(*root, "Show", {180, 500}, {300, 80}, "Показать");
    engine::Handle<ui::InputField> idInput = s.targetIdInput;
    engine::Handle<server::TargetInfo> infoHandle(info);
    s.showButton->onClick.Add([client, idInput, infoHandle] {
        if (!client || !idInput) return;
        const std::string& text = idInput->text();
        int32_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // The whole text must be one number. Parsing stops at the first character that does not
        // fit, so "12a" leaves end at the a and is refused, as are an empty text, a leading space
        // or plus sign, and a value outside int32_t. A minus sign is accepted.
        if (ec != std::errc() || end != text.data() + text.size()) {
            engine::DebugLog::Log("Not a target number: " + text);
            return;
        }
        if (!infoHandle) return;
        // The card gets the id as typed, before the request goes out, while the request carries
        // the parsed number: "007" stays "007" here and is sent as 7.
        infoHandle->SetTargetId(text);
        client->ServerGetTargetInfo(infoHandle, id);
    });
    return s;
}

}  // namespace arcon::layouts
