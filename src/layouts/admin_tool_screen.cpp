#include "layouts/admin_tool_screen.h"

namespace arcon::layouts {

namespace {

// Shows the tool screen once the gate's login panel has gone.
class ShowWhenGateOpens : public engine::Component {
public:
    engine::Handle<engine::SceneObject> loginPanel;
    engine::Handle<engine::SceneObject> screen;

protected:
    void Update() override {
        engine::SceneObject* panel = loginPanel.Get();
        if (panel == nullptr || panel->activeSelf()) return;
        if (engine::SceneObject* s = screen.Get()) s->SetActive(true);
        enabled = false;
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
    return s;
}

}  // namespace arcon::layouts
