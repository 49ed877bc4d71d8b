#include "layouts/admin_tool_screen.h"

#include "layouts/screen_parts.h"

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
    s.logoutButton->onClick.Add([gate] { AdminToolScreen{gate, {}, {}, {}}.LogOut(); });
    return s;
}

void AdminToolScreen::LogOut() const {
    if (ui::InputField* password = gate.passwordInput.Get()) password->SetTextWithoutNotify("");
    if (ui::Label* error = gate.errorLabel.Get()) error->text.clear();
    if (engine::SceneObject* panel = gate.loginPanel.Get()) panel->SetActive(true);
}

}  // namespace arcon::layouts
