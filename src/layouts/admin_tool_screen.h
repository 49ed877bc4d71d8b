#pragma once

#include "layouts/admin_screens.h"
#include "layouts/vws_tool_screen.h"
#include "platform/settings/settings.h"
#include "server/sample_audio_uploader.h"

namespace arcon::layouts {

// The administrator gate in front of the VWS tool screen: the tool screen lies on the administrator panel
// and stays inactive (requesting nothing) until the gate has let a user in.
struct AdminToolScreen {
    AdminGateScreen gate;
    VwsToolScreen tool;
    // On the administrator panel: "Назад" (bound by whoever shows the screen) and "Выйти", which logs
    // out: the gate's login panel covers the tool again and the entered password is cleared.
    engine::Handle<ui::Button> backButton;
    engine::Handle<ui::Button> logoutButton;
    // "Звук на сервер" registers the sample content file on the content server; its text shows below.
    engine::Handle<ui::Button> uploadSoundButton;
    engine::Handle<ui::Label> uploadSoundStatus;
    engine::Handle<server::SampleAudioUploader> soundUploader;

    void LogOut() const;

    static AdminToolScreen Build(engine::SceneObject& parent, const settings::Settings& settings,
                                 const VwsConnection& connection);
};

}  // namespace arcon::layouts
