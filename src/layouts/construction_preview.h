#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/drag_handler.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::layouts {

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

    void Enter();
    void Leave();
    void Toggle() { active_ ? Leave() : Enter(); }
    bool active() const { return active_; }
    // The link of the element under a screen point in the preview, the top-most first; empty for none.
    std::string LinkAt(engine::Vector2 screenPoint) const;
    // What a click at the point does in the preview.
    void ClickAt(engine::Vector2 screenPoint);

protected:
    void OnDestroyed() override;

private:
    void Hide(engine::SceneObject* o);

    bool active_ = false;
    // The element the sliders acted on, selected again when the preview ends.
    engine::Handle<editor::DragHandler> selected_;
    // Every object the preview hid, to show again.
    std::vector<engine::Handle<engine::SceneObject>> hidden_;
    // Objects the preview added: the link captions and the touch layer.
    std::vector<engine::Handle<engine::SceneObject>> added_;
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
