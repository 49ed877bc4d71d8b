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

constexpr float kHeaderY = 880;
constexpr float kSoundRowY = 800;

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

    // The header: "Назад" and "Выйти" at the column's edges with the title between them; under it the
    // sample sound upload with its status beside it, so that the two never cover each other.
    auto button = [&](std::string name, float x, float y, float width, std::string caption) {
        ui::Button* b = AddButton(*panel, std::move(name), {x, y}, {width, 64}, std::move(caption));
        if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>())
            label->alignment = ui::TextAlignment::MiddleCenter;
        return b;
    };
    s.backButton = button("Back", -400, kHeaderY, 200, "Назад");
    s.logoutButton = button("LogOut", 400, kHeaderY, 200, "Выйти");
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
    s.uploadSoundButton = button("UploadSound", -350, kSoundRowY, 300, "Звук на сервер");
    s.uploadSoundButton->onClick.Add(ui::Bind(uploader, &server::SampleAudioUploader::MethodBoy));
    ui::Label* soundStatus = AddLabel(*panel, "UploadSoundStatus", {170, kSoundRowY}, {660, 64});
    soundStatus->fontSize = 26;
    soundStatus->alignment = ui::TextAlignment::MiddleLeft;
    s.uploadSoundStatus = soundStatus;
    uploader->statusLabel = s.uploadSoundStatus;
    return s;
}

void AdminToolScreen::LogOut() const {
    if (ui::InputField* password = gate.passwordInput.Get()) password->SetTextWithoutNotify("");
    if (ui::Label* error = gate.errorLabel.Get()) error->text.clear();
    if (engine::SceneObject* panel = gate.loginPanel.Get()) panel->SetActive(true);
}

}  // namespace arcon::layouts
