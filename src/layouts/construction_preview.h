#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "editor/drag_handler.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/graphics/texture.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::layouts {

// Where a live picture comes from.
enum class LiveInput { Camera, VideoFile };

// A live picture for the preview: the frames of a camera or a video file with the open construction drawn
// over its printed target. It decodes and draws on a thread of its own, so the window never waits for it;
// the preview takes the newest picture once a frame. Made by the window, which knows the viewer.
class LiveSource {
public:
    virtual ~LiveSource() = default;
    // The newest picture since the last call (RGBA, rows bottom first), none when no new one is ready.
    virtual std::shared_ptr<graphics::Texture> TakePicture() = 0;
    // One line for the preview: what it shows and whether the target is in sight, or why it stopped.
    virtual std::string Status() const = 0;
};

// The preview of a construction as the phone shows it: the construction area alone, without handles,
// outlines, markers or inputs; the slideshow goes on cross-fading and the video playing, link elements
// show their links and a click on one opens it. Leaving puts every object of the screen back as it was.
// Enter() and Leave() are the entry points; a picture source for the area (a camera, a file) can sit on
// the construction area while the preview is on.
class ConstructionPreview : public engine::Component {
public:
    static constexpr const char* kEnterCaption = "Предпросмотр";
    static constexpr const char* kLeaveCaption = "Назад к редактору";

    engine::Handle<engine::SceneObject> screenRoot;
    engine::Handle<engine::SceneObject> constructionArea;
    // Stays shown in the preview: the control that leaves it.
    engine::Handle<engine::SceneObject> toggle;
    // Opens a link in the desktop's browser; set by the window. Without it a click on a link does nothing.
    std::function<void(const std::string&)> openLink;
    // Starts a live source over the open construction (a device for the camera, a file for a video);
    // set by the window. Without it the preview has no camera or video file controls.
    std::function<Result<std::unique_ptr<LiveSource>>(LiveInput, const std::string&)> openLive;
    // The camera the camera control opens; empty when there is none, and then the control is not shown.
    std::string cameraDevice;

    static constexpr const char* kCameraCaption = "Камера";
    static constexpr const char* kVideoFileCaption = "Видеофайл";
    static constexpr const char* kStopLiveCaption = "Без видео";

    void Enter();
    void Leave();
    void Toggle() { active_ ? Leave() : Enter(); }
    bool active() const { return active_; }
    // The link of the element under a screen point in the preview, the top-most first; empty for none.
    std::string LinkAt(engine::Vector2 screenPoint) const;
    // What a click at the point does in the preview.
    void ClickAt(engine::Vector2 screenPoint);
    // Shows a live source over the construction area in place of the construction; the status line says
    // why when it cannot start. Only while the preview is on.
    bool StartLive(LiveInput input, const std::string& path);
    // Asks the gallery for a video file and shows it live once picked.
    void PickLiveVideo();
    void StopLive();
    bool live() const { return live_ != nullptr; }
    // Live pictures shown since the live source started.
    int livePicturesShown() const { return livePictures_; }

protected:
    void Update() override;
    void OnDestroyed() override;

private:
    void Hide(engine::SceneObject* o);
    void AddLiveControls();
    void ShowLiveStatus(const std::string& text);

    bool active_ = false;
    // The element the sliders acted on, selected again when the preview ends.
    engine::Handle<editor::DragHandler> selected_;
    // Every object the preview hid, to show again.
    std::vector<engine::Handle<engine::SceneObject>> hidden_;
    // Objects the preview added: the link captions, the touch layer and the live controls.
    std::vector<engine::Handle<engine::SceneObject>> added_;
    std::unique_ptr<LiveSource> live_;
    // Covers the construction area while a live source runs; its child shows the pictures.
    engine::Handle<engine::SceneObject> liveLayer_;
    engine::Handle<ui::Image> livePicture_;
    engine::Handle<ui::Label> liveStatus_;
    int livePictures_ = 0;
};

// The layer over the construction area that takes the preview's clicks, so that nothing is dragged.
class PreviewTouch : public engine::Component, public ui::IPointerTarget, public ui::IPointerClickHandler {
public:
    engine::Handle<ConstructionPreview> preview;
    bool AcceptsPointer() const override { return true; }
    void OnPointerClick(const ui::PointerEventData& eventData) override;
};

// The address a typed link opens in a browser: http and https links as they are, a bare host with a path
// ("vk.com/arcon") under https; none for anything else (another scheme, spaces or control characters), so
// that no typed text can make the opener do something else.
std::optional<std::string> BrowserAddress(std::string_view link);

// The link an element carries: its link input's text; empty for elements without one.
std::string ElementLink(const engine::SceneObject& element);

}  // namespace arcon::layouts
