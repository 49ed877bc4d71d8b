/*
 * Reads a constructor screen into a plain snapshot, brings a screen back to one, and keeps the
 * list of snapshots that undo and redo step through. A snapshot has one entry per element
 * template, in template order, so restoring matches elements by index. CanRestoreInPlace has to be
 * asked before RestoreInPlace, which sets no pictures and skips elements whose object is gone;
 * when the answer is no, ToConstruction turns the same snapshot into a construction for a fresh
 * screen. The history never touches a screen: it moves an index and hands out copies.
 */
#include "app/studio_history.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "layouts/picked_pictures.h"
#include "layouts/placement_steps.h"

namespace arcon::app {

namespace {

// (-180, 180], as the construction file keeps turns.
float SignedDegrees(float degrees) {
    const float d = layouts::NormalisedDegrees(degrees);
    // One form for each turn keeps equal placements equal when snapshots are compared: 270 becomes
    // -90, while 180 stays as it is.
    return d > 180 ? d - 360 : d;
}

void Retype(ui::InputField* input, const std::string& text) {
    // Elements without an input pass null here. Unchanged text returns early, so the listeners of
    // end of editing run only for inputs that really change.
    if (input == nullptr || input->text() == text) return;
    input->SetText(text);
    // The element reads its input when editing ends, as after the user typed it.
    input->onEndEdit.Invoke(text);
}

}  // namespace

StudioSnapshot CaptureSnapshot(layouts::ConstructorScreen& screen) {
    StudioSnapshot s;
    if (screen.imageManager) {
        const layouts::PickedPictures& pictures = layouts::PicturesOf(screen);
        s.targetPicture = pictures.targetPicture;
        s.singlePicture = pictures.singlePicture;
        s.slides = pictures.slides;
    }
    if (const ui::InputField* name = screen.nameInput.Get()) s.targetName = name->text();
    for (const layouts::ElementTemplate& t : screen.templates) {
        ElementState e;
        e.kind = t.kind;
        const engine::SceneObject* o = t.object.Get();
        // A hidden object and a deleted one both count as not placed, and the other fields then
        // keep their defaults, so leftovers of a hidden element cannot make two snapshots differ.
        e.placed = o != nullptr && o->activeSelf();
        if (e.placed) {
            const engine::RectTransform& rt = o->transform();
            e.position = rt.anchoredPosition;
            e.scale = rt.localScale.x;
            e.rotation = SignedDegrees(rt.localEulerAngles().z);
            if (const ui::InputField* input = t.input.Get()) e.input = input->text();
            e.order = o->GetSiblingIndex();
        }
        // Unplaced elements are stored too, since the restore pairs entries with templates by
        // index.
        s.elements.push_back(std::move(e));
    }
    return s;
}

bool CanRestoreInPlace(layouts::ConstructorScreen& screen, const StudioSnapshot& target) {
    if (!screen.imageManager || target.elements.size() != screen.templates.size()) return false;
    const layouts::PickedPictures& pictures = layouts::PicturesOf(screen);
    if (pictures.targetPicture != target.targetPicture || pictures.singlePicture != target.singlePicture ||
        pictures.slides != target.slides)
        return false;
    for (size_t i = 0; i < target.elements.size(); ++i) {
        const ElementState& e = target.elements[i];
        if (screen.templates[i].kind != e.kind) return false;
        // A deleted object matters only when the target shows it; an element that is to stay
        // hidden needs no object.
        if (e.placed && !screen.templates[i].object) return false;
    }
    return true;
}

void RestoreInPlace(layouts::ConstructorScreen& screen, const StudioSnapshot& target) {
    if (ui::InputField* name = screen.nameInput.Get()) Retype(name, target.targetName);
    std::vector<std::pair<int, engine::SceneObject*>> placed;
    for (size_t i = 0; i < target.elements.size() && i < screen.templates.size(); ++i) {
        const ElementState& e = target.elements[i];
        layouts::ElementTemplate& t = screen.templates[i];
        engine::SceneObject* o = t.object.Get();
        if (o == nullptr) continue;
        if (!e.placed) {
            if (o->activeSelf()) {
                o->SetActive(false);
                // An element hidden here goes back to its home position; one already hidden is
                // left alone.
                o->transform().anchoredPosition = t.home;
            }
            continue;
        }
        o->SetActive(true);
        engine::RectTransform& rt = o->transform();
        rt.anchoredPosition = e.position;
        rt.localScale = {e.scale, e.scale, 1};
        rt.SetLocalEulerAngles({0, 0, e.rotation});
        Retype(t.input.Get(), e.input);
        placed.emplace_back(e.order, o);
    }
    // Moving each element to the end in ascending order leaves the highest order last: orders 7,
    // 3, 5 are moved as 3, 5, 7. Only the relative order is restored, so the sibling indices read
    // back later may differ from the stored ones.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, o] : placed) o->SetAsLastSibling();
}

layouts::Construction ToConstruction(const StudioSnapshot& target) {
    layouts::Construction c;
    c.targetPicture = target.targetPicture;
    c.targetName = target.targetName;
    if (!target.singlePicture.empty()) c.singlePicture = target.singlePicture;
    c.slides = target.slides;
    std::vector<std::pair<int, layouts::ConstructionElement>> placed;
    for (const ElementState& e : target.elements) {
        if (!e.placed) continue;
        layouts::ConstructionElement element;
        element.kind = e.kind;
        if (layouts::Info(e.kind).input == layouts::ElementInput::Text)
            element.text = e.input;
        else
            element.link = e.input;
        element.position = e.position;
        element.scale = e.scale;
        element.rotation = e.rotation;
        placed.emplace_back(e.order, std::move(element));
    }
    // The construction's elements get no order number, so their place in the list carries the
    // drawing order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, element] : placed) c.elements.push_back(std::move(element));
    return c;
}

void ConstructionHistory::Reset(StudioSnapshot current) {
    states_.clear();
    states_.push_back(std::move(current));
    index_ = 0;
}

bool ConstructionHistory::Record(StudioSnapshot state) {
    if (states_.empty()) {
        Reset(std::move(state));
        return true;
    }
    if (states_[index_] == state) return false;
    // With states A, B, C, D and B current, recording E leaves A, B, E. An equal state has
    // returned above, so it does not cost the redo states.
    states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(index_) + 1, states_.end());
    states_.push_back(std::move(state));
    if (states_.size() > kCapacity) states_.erase(states_.begin());
    // Taken from the size after trimming, so it points at the new state even when the oldest has
    // just been dropped.
    index_ = states_.size() - 1;
    return true;
}

void ConstructionHistory::ReplaceCurrent(StudioSnapshot state) {
    if (states_.empty()) {
        Reset(std::move(state));
        return;
    }
    // The states before and after stay, so redo is still possible.
    states_[index_] = std::move(state);
}

std::optional<StudioSnapshot> ConstructionHistory::Undo() {
    if (!canUndo()) return std::nullopt;
    // The index moves first, so the returned state is already the current one, and recording it
    // again unchanged adds no step.
    return states_[--index_];
}

std::optional<StudioSnapshot> ConstructionHistory::Redo() {
    if (!canRedo()) return std::nullopt;
    return states_[++index_];
}

}  // namespace arcon::app
