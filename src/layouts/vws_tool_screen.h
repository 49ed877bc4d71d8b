#pragma once

#include <string>

#include "layouts/vws_target_list.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "vws/vuforia_tools.h"

namespace arcon::layouts {

// Where the VWS tool sends its requests.
struct VwsConnection {
    std::string url;
    std::string accessKey;  // secret
    std::string secretKey;  // secret
};

// The VWS tool screen: the database summary, the progress line, the refresh and statistics controls with
// the paths of the files they write, and the scrolling target list (VwsTargetList). The tool's record is
// read from the data folder when the screen is built.
struct VwsToolScreen {
    engine::Handle<engine::SceneObject> root;
    engine::Handle<vws::VuforiaTools> tools;
    engine::Handle<VwsTargetList> list;
    engine::Handle<ui::Label> databaseLabel;
    engine::Handle<ui::Label> progressLabel;
    engine::Handle<ui::Button> refreshButton;
    engine::Handle<ui::Button> saveStatisticsButton;
    engine::Handle<ui::Button> exportButton;
    engine::Handle<ui::Label> saveFileLabel;
    engine::Handle<ui::Label> csvLabel;
    engine::Handle<ui::Label> transposeCsvLabel;
    engine::Handle<ui::ScrollView> scrollView;

    // Built inactive when `active` is false: nothing is requested before it is shown.
    static VwsToolScreen Build(engine::SceneObject& parent, const VwsConnection& connection,
                               bool active = true);
};

}  // namespace arcon::layouts
