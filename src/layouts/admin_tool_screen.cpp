#include "layouts/admin_tool_screen.h"

#include "layouts/screen_parts.h"
#include "platform/engine/debug_log.h"
#include "platform/ui/bind.h"

namespace arcon::layouts {

namespace {

// Shows the tool screen while the gate's login panel is gone, and hides it again when a log-out brings the
// panel back.
class ShowWhenGateOpens : public engine::Component {
public:
    engine::Handle<engine::SceneObject> loginPanel;
    engine::Handle<engine::SceneObject> screen;

protected:
    void Update() override {
        engine::SceneObject* panel = loginPanel.Get();
        engine::SceneObject* s = screen.Get();
        if (panel == nullptr || s == nullptr) return;
        if (s->activeSelf() == panel->activeSelf()) s->SetActive(!panel->activeSelf());
    }
};

}  // namespace

AdminToolScreen AdminToolScreen::Build(engine::SceneObject& parent, const settings::Settings& settings,
                                       const VwsConnection& connection) {
    AdminToolScreen s;
    s.gate = AdminGateScreen::Build(parent, settings);
    engine::SceneObject* panel = s.gate.adminPanel.Get();
    s.tool = VwsToolScreen::Build(*panel, connection, false);
    auto* show = panel->AddComponent<ShowWhenGateOpens>();
    show->loginPanel = s.gate.loginPanel;
    show->screen = s.tool.root;

    auto button = [&](std::string name, float x, std::string caption) {
        ui::Button* b = AddButton(*panel, std::move(name), {x, 880}, {200, 70}, std::move(caption));
        b->gameObject().GetComponent<ui::Image>()->color = {0.62f, 0.76f, 0.95f, 1};
        if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>())
            label->alignment = ui::TextAlignment::MiddleCenter;
        return b;
    };
    s.backButton = button("Back", -420, "Назад");
    s.logoutButton = button("LogOut", 420, "Выйти");
    const AdminGateScreen gate = s.gate;
    s.logoutButton->onClick.Add([gate] {
        AdminToolScreen screen;
        screen.gate = gate;
        screen.LogOut();
    });

    auto* uploader = panel->AddComponent<server::SampleAudioUploader>();
    // Without a content server address the upload says so in the log when pressed.
    if (auto configured = uploader->Configure(settings); !configured)
        engine::DebugLog::Log("Content file upload: " + configured.error().message);
    s.soundUploader = uploader;
    s.uploadSoundButton = button("UploadSound", 0, "Звук на сервер");
    s.uploadSoundButton->onClick.Add(ui::Bind(uploader, &server::SampleAudioUploader::MethodBoy));
    s.uploadSoundStatus = AddLabel(*panel, "UploadSoundStatus", {0, 800}, {700, 50});
    uploader->statusLabel = s.uploadSoundStatus;
    return s;
}

void AdminToolScreen::LogOut() const {
    if (ui::InputField* password = gate.passwordInput.Get()) password->SetTextWithoutNotify("");
    if (ui::Label* error = gate.errorLabel.Get()) error->text.clear();
    if (engine::SceneObject* panel = gate.loginPanel.Get()) panel->SetActive(true);
}

}  // namespace arcon::layouts
