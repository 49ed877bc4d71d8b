/*
 * Draws a placeholder over an image display and switches it off once the display has a picture.
 * MakeEmptySlot builds the frame and the plus as children of the display and attaches the
 * component, which then compares the display's state each frame with the look it last applied.
 * Nothing has to notify the slot when the sprite changes.
 */
#include "layouts/empty_slot.h"

#include "platform/graphics/sprite.h"

namespace arcon::layouts {

namespace {

// A bar of the hint, stretched between two anchors of the slot so that it follows the slot's size.
void AddBar(engine::SceneObject& hint, const char* name, engine::Vector2 anchorMin, engine::Vector2 anchorMax,
            engine::Vector2 size, engine::Vector2 offset = {0, 0}) {
    engine::SceneObject* bar = hint.CreateChild(name);
    auto& t = bar->transform();
    t.anchorMin = anchorMin;
    t.anchorMax = anchorMax;
    t.sizeDelta = size;
    // Moves a frame bar by half its thickness towards the middle: a top bar 4 units thick gets -2,
    // so it lies inside the slot instead of across its side.
    t.anchoredPosition = offset;
    auto* image = bar->AddComponent<ui::Image>();
    image->color = EmptySlot::kMarkColor;
    image->raycastTarget = false;
}

}  // namespace

// A sprite without a texture still counts as empty, as does a display that no longer exists.
bool EmptySlot::filled() const {
    const ui::Image* i = image.Get();
    return i != nullptr && i->sprite != nullptr && i->sprite->texture() != nullptr;
}

void EmptySlot::Refresh() {
    ui::Image* i = image.Get();
    if (i == nullptr) return;
    const Look look = filled() ? Look::Filled : Look::Empty;
    // Colours and visibility are touched only when the look changes. Unknown equals neither look,
    // so the first call applies one.
    if (look == shown_) return;
    shown_ = look;
    i->color = look == Look::Filled ? engine::Color::White() : kEmptyFace;
    const bool empty = look == Look::Empty;
    // The plus is a child of the hint, so a framed slot keeps the hint active when filled and
    // hides just the plus.
    if (engine::SceneObject* h = hint.Get()) h->SetActive(empty || filledLook == FilledLook::PictureInFrame);
    if (engine::SceneObject* p = plus.Get()) p->SetActive(empty);
}

void EmptySlot::OnPointerClick(const ui::PointerEventData& /*eventData*/) {
    // The state is read afresh rather than taken from the last look, so a picture set since the
    // last update already blocks the tap.
    if (!filled() && fill) fill();
}

EmptySlot* MakeEmptySlot(ui::Image& image, float frame, float plus, EmptySlot::FilledLook filledLook) {
    engine::SceneObject& slot = image.gameObject();
    engine::SceneObject* hint = slot.CreateChild(EmptySlot::kHintName);
    auto& t = hint->transform();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    t.anchoredPosition = {0, 0};
    // Puts the hint behind the display's other children, which then draw over it.
    hint->SetAsFirstSibling();
    // The frame: four edges just inside the slot's sides.
    AddBar(*hint, "Top", {0, 1}, {1, 1}, {0, frame}, {0, -frame / 2});
    AddBar(*hint, "Bottom", {0, 0}, {1, 0}, {0, frame}, {0, frame / 2});
    AddBar(*hint, "Left", {0, 0}, {0, 1}, {frame, 0}, {frame / 2, 0});
    AddBar(*hint, "Right", {1, 0}, {1, 1}, {frame, 0}, {-frame / 2, 0});
    // The "+": two crossing bars in the middle.
    const float stroke = plus / 8;
    engine::SceneObject* cross = hint->CreateChild("Plus");
    auto& ct = cross->transform();
    ct.anchorMin = {0, 0};
    ct.anchorMax = {1, 1};
    ct.sizeDelta = {0, 0};
    ct.anchoredPosition = {0, 0};
    AddBar(*cross, "Across", {0.5f, 0.5f}, {0.5f, 0.5f}, {plus, stroke});
    AddBar(*cross, "Down", {0.5f, 0.5f}, {0.5f, 0.5f}, {stroke, plus});

    auto* s = slot.AddComponent<EmptySlot>();
    s->image = &image;
    s->hint = hint;
    s->plus = cross;
    s->filledLook = filledLook;
    // Runs after the handles and filledLook are set, because a later call with an unchanged look
    // returns early and would not apply them.
    s->Refresh();
    return s;
}

}  // namespace arcon::layouts
