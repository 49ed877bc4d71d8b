#include "layouts/construction_preview.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace arcon::layouts {

namespace {

// The parts of an element that belong to the editor only.
constexpr std::string_view kEditorParts[] = {"Link",   "Text",    "RotationHandle",
                                             "Delete", "Outline", "Highlight"};
constexpr engine::Color kLinkColor{0.05f, 0.25f, 0.75f, 1};

}  // namespace

std::optional<std::string> BrowserAddress(std::string_view link) {
    if (link.empty() || link.size() > 2000) return std::nullopt;
    for (char c : link) {
        const auto u = static_cast<unsigned char>(c);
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

std::string ElementLink(const engine::SceneObject& element) {
    const engine::SceneObject* link = element.FindChild("Link");
    const ui::InputField* field = link != nullptr ? link->GetComponent<ui::InputField>() : nullptr;
    return field != nullptr ? field->text() : std::string();
}

void ConstructionPreview::Hide(engine::SceneObject* o) {
    if (o == nullptr || !o->activeSelf()) return;
    o->SetActive(false);
    hidden_.push_back(o);
}

void ConstructionPreview::Enter() {
    engine::SceneObject* root = screenRoot.Get();
    engine::SceneObject* area = constructionArea.Get();
    if (active_ || root == nullptr || area == nullptr) return;
    active_ = true;
    selected_ = editor::DragHandler::lastSelectedItem;
    editor::DragHandler::lastSelectedItem = nullptr;
    // Every part of the screen but the construction area and the control that leaves the preview.
    for (int i = 0; i < root->childCount(); ++i) {
        engine::SceneObject* child = root->GetChild(i);
        if (child == area || child == toggle.Get() || child->name() == "Managers") continue;
        Hide(child);
    }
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
    engine::SceneObject* touch = Place(*area, "PreviewTouch", {0, 0}, {0, 0});
    auto& t = touch->transform();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    auto* layer = touch->AddComponent<ui::Image>();
    layer->color = {0, 0, 0, 0};
    touch->AddComponent<PreviewTouch>()->preview = this;
    added_.push_back(touch);
}

void ConstructionPreview::Leave() {
    if (!active_) return;
    active_ = false;
    for (auto& o : added_)
        if (engine::SceneObject* a = o.Get()) engine().Destroy(a);
    added_.clear();
    for (auto& o : hidden_)
        if (engine::SceneObject* h = o.Get()) h->SetActive(true);
    hidden_.clear();
    if (selected_) editor::DragHandler::lastSelectedItem = selected_;
    selected_ = nullptr;
}

void ConstructionPreview::OnDestroyed() {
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
        return ElementLink(*element);
    }
    return {};
}

void ConstructionPreview::ClickAt(engine::Vector2 screenPoint) {
    const std::optional<std::string> address = BrowserAddress(LinkAt(screenPoint));
    if (address && openLink) openLink(*address);
}

void PreviewTouch::OnPointerClick(const ui::PointerEventData& eventData) {
    if (ConstructionPreview* p = preview.Get()) p->ClickAt(eventData.position);
}

}  // namespace arcon::layouts
