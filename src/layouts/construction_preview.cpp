/*
 * Turns the open editor screen into a phone-like preview and back by hiding, adding and later
 * removing scene objects, not by building a second screen. Enter notes what it hides in hidden_
 * and what it creates in added_, and Leave undoes the change from those two lists, so a new
 * preview object has to be put in one of them. StartLive lays a live source's picture over the
 * elements, Update feeds it once a frame and StopLive takes it away. A click goes from the touch
 * layer through ClickAt and LinkAt to BrowserAddress, and openLink gets only what that accepts.
 */
#include "layouts/construction_preview.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "layouts/empty_slot.h"
#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics/sprite.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::layouts {

namespace {

// The parts of an element that belong to the editor only.
constexpr std::string_view kEditorParts[] = {"Link",   "Text",    "RotationHandle",
                                             "Delete", "Outline", "Highlight"};
constexpr engine::Color kLinkColor{0.05f, 0.25f, 0.75f, 1};
constexpr float kLiveButtonWidth = 220;
constexpr float kLiveButtonGap = 20;

// Stretches an object over its parent.
void Stretch(engine::SceneObject& o) {
    auto& t = o.transform();
    // With the anchors on the parent's corners, sizeDelta is the difference from the parent's
    // size, so zero means an exact fit that follows later resizing.
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    t.anchoredPosition = {0, 0};
}

}  // namespace

std::optional<std::string> BrowserAddress(std::string_view link) {
    if (link.empty() || link.size() > 2000) return std::nullopt;
    for (char c : link) {
        const auto u = static_cast<unsigned char>(c);
        // Compared as unsigned, so the bytes of UTF-8 letters, which are 0x80 and up, pass; as
        // signed chars they would be negative and count as control characters.
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '\\') return std::nullopt;
    }
    auto startsWith = [&](std::string_view p) {
        if (link.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(link[i])) != p[i]) return false;
        return true;
    };
    if (startsWith("https://") || startsWith("http://")) return std::string(link);
    if (link.find("://") != std::string_view::npos || link.front() == '-') return std::nullopt;
    // A host first: letters, digits, dots and dashes, with a dot in it.
    const size_t hostEnd = std::min(link.find_first_of("/?#"), link.size());
    const std::string_view host = link.substr(0, hostEnd);
    if (host.find('.') == std::string_view::npos || host.find(':') != std::string_view::npos)
        return std::nullopt;
    return "https://" + std::string(link);
}

// Enter calls this just after hiding the "Link" child, and LinkAt while it is still hidden, so the
// lookup has to work on inactive children.
std::string ElementLink(const engine::SceneObject& element) {
    const engine::SceneObject* link = element.FindChild("Link");
    const ui::InputField* field = link != nullptr ? link->GetComponent<ui::InputField>() : nullptr;
    return field != nullptr ? field->text() : std::string();
}

void ConstructionPreview::Hide(engine::SceneObject* o) {
    // An object that is already inactive is not recorded, otherwise Leave would show something
    // that was hidden before the preview. Null is accepted because callers pass FindChild results
    // straight in.
    if (o == nullptr || !o->activeSelf()) return;
    o->SetActive(false);
    hidden_.push_back(o);
}

void ConstructionPreview::Enter() {
    engine::SceneObject* root = screenRoot.Get();
    engine::SceneObject* area = constructionArea.Get();
    // A repeated Enter must stop here: lastSelectedItem is null by then, and saving it again would
    // lose the selection that Leave restores.
    if (active_ || root == nullptr || area == nullptr) return;
    active_ = true;
    selected_ = editor::DragHandler::lastSelectedItem;
    editor::DragHandler::lastSelectedItem = nullptr;
    // Every part of the screen but the construction area and the control that leaves the preview.
    for (int i = 0; i < root->childCount(); ++i) {
        engine::SceneObject* child = root->GetChild(i);
        // Only direct children of the root are compared, so an area or toggle nested deeper would
        // disappear along with its ancestor.
        if (child == area || child == toggle.Get() || child->name() == "Managers") continue;
        Hide(child);
    }
    // The phone shows no frame around the target picture.
    Hide(area->FindChild(EmptySlot::kHintName));
    // The captions become children of their element, not of the area, so the child count stays the
    // same during the loop.
    for (int i = 0; i < area->childCount(); ++i) {
        engine::SceneObject* element = area->GetChild(i);
        if (element == nullptr || !element->activeSelf()) continue;
        for (std::string_view part : kEditorParts) Hide(element->FindChild(part));
        if (const std::string link = ElementLink(*element); !link.empty()) {
            ui::Label* caption = AddLabel(*element, "PreviewLink", {0, -80}, {220, 36}, link);
            caption->fontSize = 18;
            caption->color = kLinkColor;
            caption->alignment = ui::TextAlignment::MiddleCenter;
            added_.push_back(&caption->gameObject());
        }
    }
    // Created after the elements, so it lies above them and gets the click first. LinkAt skips it
    // by this name; rename both together.
    engine::SceneObject* touch = Place(*area, "PreviewTouch", {0, 0}, {0, 0});
    auto& t = touch->transform();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    auto* layer = touch->AddComponent<ui::Image>();
    layer->color = {0, 0, 0, 0};
    touch->AddComponent<PreviewTouch>()->preview = this;
    added_.push_back(touch);
    if (openLive) AddLiveControls();
}

void ConstructionPreview::AddLiveControls() {
    engine::SceneObject* area = constructionArea.Get();
    engine::SceneObject* leave = toggle.Get();
    if (area == nullptr) return;
    // In a row to the left of the control that leaves the preview, as its children, so that they go
    // wherever the screen's layout puts it.
    engine::SceneObject* row = leave != nullptr ? leave : area;
    // One gap apart and as high as the control that leaves, from its left edge leftwards.
    const engine::Rect leaveRect =
        leave != nullptr ? leave->transform().rect() : engine::Rect{500, 532, 0, 56};
    const engine::Vector2 size{kLiveButtonWidth, leaveRect.height};
    const float y = leave != nullptr ? 0 : 560;
    float left = leaveRect.x;
    // The button actions hold a handle instead of a bare this, so a press after the component is
    // gone does nothing.
    engine::Handle<ConstructionPreview> self(this);
    auto button = [&](std::string name, std::string caption, std::function<void()> action) {
        // Moves left by one gap and one width, 240 in all, then centres the button in that space.
        // Without a toggle, left starts at 500: the first button spans 260 to 480 with its centre
        // at 370, the next has its centre at 130 and a third at -110.
        left -= kLiveButtonGap + size.x;
        ui::Button* b = AddButton(*row, std::move(name), {left + size.x / 2, y}, size, std::move(caption));
        b->onClick.Add(std::move(action));
        added_.push_back(&b->gameObject());
    };
    button("PreviewVideoFile", kVideoFileCaption, [self] {
        if (self) self->PickLiveVideo();
    });
    // Tested once per Enter, so a camera set during the preview gets its button the next time. The
    // press itself reads the current cameraDevice.
    if (!cameraDevice.empty()) {
        button("PreviewCamera", kCameraCaption, [self] {
            if (self) self->StartLive(LiveInput::Camera, self->cameraDevice);
        });
    }
    button("PreviewStopLive", kStopLiveCaption, [self] {
        if (self) self->StopLive();
    });
    // Along the top of the area, over the live picture, on a dark band while it says something.
    engine::SceneObject* band = Place(*area, "PreviewLiveStatus", {0, 475}, {1000, 50});
    auto* shade = band->AddComponent<ui::Image>();
    shade->color = {0, 0, 0, 0.6f};
    // The band is created after the touch layer and lies above it, so it must let clicks through.
    shade->raycastTarget = false;
    ui::Label* status = AddLabel(*band, "Text", {0, 0}, {980, 44});
    status->fontSize = 24;
    status->color = engine::Color::White();
    status->alignment = ui::TextAlignment::MiddleCenter;
    liveStatus_ = status;
    band->SetActive(false);
    added_.push_back(band);
}

void ConstructionPreview::ShowLiveStatus(const std::string& text) {
    ui::Label* l = liveStatus_.Get();
    if (l == nullptr) return;
    // Update calls this every frame, so text and visibility are written only when they differ. In
    // the test below, activeSelf() equals text.empty() exactly when the band is in the wrong
    // state: shown without text, or hidden with some.
    if (l->text != text) l->text = text;
    if (engine::SceneObject* band = l->gameObject().parent();
        band != nullptr && band->activeSelf() == text.empty())
        band->SetActive(!text.empty());
}

void ConstructionPreview::PickLiveVideo() {
    gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
    if (!active_ || picker == nullptr || picker->IsMediaPickerBusy()) return;
    engine::Handle<ConstructionPreview> self(this);
    picker->GetVideoFromGallery(
        [self](std::optional<std::string> path) {
            // The answer may come after the preview was left or destroyed, or without a path when
            // nothing was picked, so all three are tested again here.
            if (self && path && self->active_) self->StartLive(LiveInput::VideoFile, *path);
        },
        "Видео для предпросмотра", "video/*");
}

bool ConstructionPreview::StartLive(LiveInput input, const std::string& path) {
    engine::SceneObject* area = constructionArea.Get();
    if (!active_ || area == nullptr || !openLive) return false;
    // The old source goes before the new one opens, so the two do not hold the same camera at
    // once. It also means that a failed start leaves no live picture.
    StopLive();
    Result<std::unique_ptr<LiveSource>> opened = openLive(input, path);
    // A successful result that holds a null source counts as a failure as well; it has no error
    // message, so it gets a text of its own.
    if (!opened || *opened == nullptr) {
        ShowLiveStatus("Видео не показать: " +
                       (opened ? std::string("нет источника") : opened.error().message));
        return false;
    }
    live_ = std::move(*opened);
    livePictures_ = 0;
    // Over the elements and under the touch layer's clicks, which it does not take.
    engine::SceneObject* layer = area->CreateChild("PreviewLive");
    Stretch(*layer);
    auto* backdrop = layer->AddComponent<ui::Image>();
    // Opaque, so the elements do not show through, neither before the first picture nor in the
    // margins that preserveAspect leaves.
    backdrop->color = {0, 0, 0, 1};
    backdrop->raycastTarget = false;
    engine::SceneObject* picture = layer->CreateChild("Picture");
    Stretch(*picture);
    auto* image = picture->AddComponent<ui::Image>();
    image->preserveAspect = true;
    image->raycastTarget = false;
    // Transparent until the first picture comes.
    image->color = {1, 1, 1, 0};
    liveLayer_ = layer;
    livePicture_ = image;
    added_.push_back(layer);
    // The new layer was created after the status band and would cover it, so the band is moved
    // back to the top.
    if (ui::Label* status = liveStatus_.Get(); status != nullptr && status->gameObject().parent() != nullptr)
        status->gameObject().parent()->SetAsLastSibling();
    ShowLiveStatus(live_->Status());
    return true;
}

// Also runs when nothing is live, from StartLive and Leave; the steps then find nothing to end.
// The layer's handle stays in added_, where Leave tests each handle before using it.
void ConstructionPreview::StopLive() {
    // The source's thread ends with it.
    live_.reset();
    if (engine::SceneObject* layer = liveLayer_.Get()) engine().Destroy(layer);
    liveLayer_ = nullptr;
    livePicture_ = nullptr;
    ShowLiveStatus("");
}

void ConstructionPreview::Update() {
    if (!live_) return;
    // No new picture leaves the last one standing. The status below is refreshed either way, so a
    // source that has stopped sending pictures can still say why.
    if (std::shared_ptr<graphics::Texture> picture = live_->TakePicture()) {
        if (ui::Image* image = livePicture_.Get()) {
            image->sprite = graphics::Sprite::Create(
                picture, {0, 0, static_cast<float>(picture->width()), static_cast<float>(picture->height())},
                {0.5f, 0.5f});
            image->color = {1, 1, 1, 1};
            ++livePictures_;
        }
    }
    ShowLiveStatus(live_->Status());
}

void ConstructionPreview::Leave() {
    if (!active_) return;
    // Runs before added_ is cleared away, while the status band and the live layer still exist.
    StopLive();
    active_ = false;
    for (auto& o : added_)
        if (engine::SceneObject* a = o.Get()) engine().Destroy(a);
    added_.clear();
    for (auto& o : hidden_)
        if (engine::SceneObject* h = o.Get()) h->SetActive(true);
    hidden_.clear();
    // If the selected element is gone by now, lastSelectedItem is left as it is.
    if (selected_) editor::DragHandler::lastSelectedItem = selected_;
    selected_ = nullptr;
}

// Unlike Leave, this shows and destroys no scene objects; it ends the source and forgets the
// handles.
void ConstructionPreview::OnDestroyed() {
    live_.reset();
    hidden_.clear();
    added_.clear();
}

std::string ConstructionPreview::LinkAt(engine::Vector2 screenPoint) const {
    const engine::SceneObject* area = constructionArea.Get();
    if (area == nullptr) return {};
    // Later siblings are drawn above earlier ones.
    for (int i = area->childCount() - 1; i >= 0; --i) {
        const engine::SceneObject* element = area->GetChild(i);
        if (element == nullptr || !element->activeSelf() || element->name() == "PreviewTouch") continue;
        if (!element->transform().ContainsScreenPoint(screenPoint)) continue;
        // The top-most element under the point decides even when it carries no link, so a link
        // beneath it is not reached.
        return ElementLink(*element);
    }
    return {};
}

void ConstructionPreview::ClickAt(engine::Vector2 screenPoint) {
    // The live picture does not show the elements where the area has them.
    if (live_) return;
    // An empty spot and an element without a link both give an empty text, which BrowserAddress
    // refuses, so neither needs a test here.
    const std::optional<std::string> address = BrowserAddress(LinkAt(screenPoint));
    if (address && openLink) openLink(*address);
}

void PreviewTouch::OnPointerClick(const ui::PointerEventData& eventData) {
    if (ConstructionPreview* p = preview.Get()) p->ClickAt(eventData.position);
}

}  // namespace arcon::layouts
