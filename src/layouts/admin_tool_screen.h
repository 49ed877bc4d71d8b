#pragma once

#include "layouts/admin_screens.h"
#include "layouts/vws_tool_screen.h"
#include "platform/settings/settings.h"

namespace arcon::layouts {

// The administrator gate in front of the VWS tool screen: the tool screen lies on the administrator panel
// and stays inactive (requesting nothing) until the gate has let a user in.
struct AdminToolScreen {
    AdminGateScreen gate;
    VwsToolScreen tool;

    static AdminToolScreen Build(engine::SceneObject& parent, const settings::Settings& settings,
                                 const VwsConnection& connection);
};

}  // namespace arcon::layouts
