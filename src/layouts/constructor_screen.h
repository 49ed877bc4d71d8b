#pragma once

#include <vector>

#include "content/content_constructor.h"
#include "editor/change_scale.h"
#include "editor/destroy_function.h"
#include "editor/drag_handler.h"
#include "elements/content_single_image.h"
#include "elements/content_slide_show.h"
#include "elements/content_url.h"
#include "elements/content_video.h"
#include "elements/content_you_tube.h"
#include "layouts/construction_preview.h"
#include "layouts/element_kind.h"
#include "layouts/element_selection.h"
#include "layouts/publish_feedback.h"
#include "media/image_manager.h"
#include "media/new_image_manager.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "publish/cloud_up_loading.h"
#include "publish/publish_settings.h"

namespace arcon::layouts {

// One element template of the construction area. It starts hidden, so the assembly does not find it;
// placing it shows it.
struct ElementTemplate {
    // The video element, which has no kind, keeps the default.
    ElementKind kind = ElementKind::Vk;
    engine::Handle<engine::SceneObject> object;
    // The link input (link buttons, YouTube, sound, the single picture's link) or the text input.
    engine::Handle<ui::InputField> input;
    engine::Handle<editor::DragHandler> drag;
    engine::Handle<ui::Button> rotationHandle;
    engine::Handle<ui::Button> deleteButton;
    // The frame around the element while the sliders act on it.
    engine::Handle<engine::SceneObject> outline;
    // Shown while the element is the current one of its kind (single picture, slideshow, video link, video).
    engine::Handle<engine::SceneObject> highlight;
    // Where it waits to be placed, inside the construction area.
    engine::Vector2 home;
};

// The first-generation constructor screen: the status line, the target name input and its label, the
// target and content displays, the slideshow with its slide displays, the construction area with one
// element template per kind, tagged for the assembly, the scale and rotation sliders, the pick controls
// and the publish control bound to CallPostTarget.
struct ConstructorScreen {
    static constexpr int kSlideDisplays = 5;
    static constexpr float kMinScale = 0.1f;
    static constexpr float kMaxScale = 4;
    static constexpr float kMinRotation = -360;
    static constexpr float kMaxRotation = 360;

    engine::Handle<engine::SceneObject> root;
    engine::Handle<media::ImageManager> imageManager;
    engine::Handle<media::NewImageManager> newImageManager;
    engine::Handle<content::ContentConstructor> constructor;
    engine::Handle<publish::CloudUpLoading> uploading;

    engine::Handle<ui::Label> statusLine;
    engine::Handle<ui::InputField> nameInput;
    engine::Handle<ui::Label> nameLabel;
    // The construction area shows the target picture; the elements are its children.
    engine::Handle<ui::Image> targetDisplay;
    engine::Handle<engine::SceneObject> constructionArea;
    engine::Handle<ui::Image> contentDisplay;
    engine::Handle<elements::ContentSlideShow> slideShow;
    std::vector<engine::Handle<ui::Image>> slideDisplays;
    engine::Handle<ui::Image> slidePickPreview;

    engine::Handle<ui::Slider> scaleSlider;
    engine::Handle<ui::Slider> rotationSlider;
    engine::Handle<ui::Button> pickTargetButton;
    engine::Handle<ui::Button> pickContentButton;
    engine::Handle<ui::Button> pickSlideButton;
    engine::Handle<ui::Button> publishButton;

    engine::Handle<ui::Label> scaleCaption;
    engine::Handle<ui::Label> rotationCaption;
    engine::Handle<SelectionView> selection;
    engine::Handle<PublishFeedback> publishFeedback;
    engine::Handle<ConstructionPreview> preview;
    engine::Handle<ui::Button> previewButton;
    // Under the status line: the stage of a running publish, then its outcome.
    engine::Handle<ui::Label> publishResult;
    engine::Handle<ui::Button> copyIdButton;

    std::vector<ElementTemplate> templates;
    // The video-file element: the package has no field for it, so it has no kind of its own; placing it
    // asks the gallery for a video and plays it inside the element.
    ElementTemplate video;
    engine::Handle<elements::ContentVideo> videoElement;

    // Builds the screen under `parent` (the canvas), with an event system when the scene has none.
    static ConstructorScreen Build(engine::SceneObject& parent, const publish::PublishSettings& settings);

    ElementTemplate& Template(ElementKind kind);
    // Shows the element on top of the others and selects it; none when it has been deleted.
    engine::SceneObject* PlaceElement(ElementKind kind);
    engine::SceneObject* PlaceVideo();
};

}  // namespace arcon::layouts
