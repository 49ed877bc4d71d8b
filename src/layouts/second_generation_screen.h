#pragma once

#include "content/new_content_constructor.h"
#include "media/image_manager.h"
#include "media/new_image_manager.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "publish/deception_history.h"
#include "publish/new_cloud_uploading.h"
#include "publish/publish_settings.h"
#include "publish/staged_upload_status.h"

namespace arcon::layouts {

// The second-generation constructor screen: the list-based constructor with its staged status control,
// the second-generation image manager, the test-target upload with its delete and the two probes, the
// history panel switch, and the first-generation image manager that holds the status line and the target
// picture the staged status looks at.
struct SecondGenerationScreen {
    engine::Handle<engine::SceneObject> root;
    engine::Handle<content::NewContentConstructor> constructor;
    engine::Handle<publish::StagedUploadStatus> stagedStatus;
    engine::Handle<media::NewImageManager> newImageManager;
    engine::Handle<media::ImageManager> imageManager;
    engine::Handle<publish::NewCloudUploading> uploading;
    engine::Handle<publish::DeceptionHistory> history;

    engine::Handle<ui::Label> statusLine;
    engine::Handle<ui::Image> targetDisplay;
    engine::Handle<engine::SceneObject> historyPanel;
    engine::Handle<engine::SceneObject> mainPanel;

    engine::Handle<ui::Button> pickTargetButton;
    engine::Handle<ui::Button> stagedStatusButton;
    engine::Handle<ui::Button> historyButton;
    // Uploads the picked target picture as the test target.
    engine::Handle<ui::Button> createButton;
    engine::Handle<ui::Button> deleteButton;
    engine::Handle<ui::Button> imageProbeButton;
    engine::Handle<ui::Button> serverProbeButton;

    static SecondGenerationScreen Build(engine::SceneObject& parent,
                                        const publish::PublishSettings& settings);
};

}  // namespace arcon::layouts
