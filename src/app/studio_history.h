#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"
#include "layouts/element_kind.h"
#include "platform/engine/math.h"

namespace arcon::app {

// What the user has made of one element template: whether it is placed, where, how large and how turned,
// and what was typed into its input.
struct ElementState {
    layouts::ElementKind kind = layouts::ElementKind::Vk;
    bool placed = false;
    engine::Vector2 position;
    float scale = 1;
    float rotation = 0;
    std::string input;
    // Drawing order among the placed elements.
    int order = 0;

    bool operator==(const ElementState&) const = default;
};

// The whole construction on a constructor screen at one moment, as undo and redo restore it.
struct StudioSnapshot {
    std::filesystem::path targetPicture;
    std::string targetName;
    std::filesystem::path singlePicture;
    std::vector<std::filesystem::path> slides;
    std::vector<ElementState> elements;

    bool operator==(const StudioSnapshot&) const = default;
};

// Reads the screen's construction; it never fails, whatever has been picked or placed so far.
StudioSnapshot CaptureSnapshot(layouts::ConstructorScreen& screen);

// True when the screen can be brought to `target` by moving, showing and hiding its elements and retyping
// their inputs; false when the pictures differ or an element to show has been deleted, which takes a
// fresh screen.
bool CanRestoreInPlace(layouts::ConstructorScreen& screen, const StudioSnapshot& target);
void RestoreInPlace(layouts::ConstructorScreen& screen, const StudioSnapshot& target);

// The construction a fresh screen is loaded with to show `target`; the target picture may be empty.
layouts::Construction ToConstruction(const StudioSnapshot& target);

// The undo stack: the states the construction went through, the current one among them. Recording a new
// state drops whatever could have been redone; the oldest states go past the capacity.
class ConstructionHistory {
public:
    static constexpr size_t kCapacity = 200;

    // Forgets everything; `current` is the only state.
    void Reset(StudioSnapshot current);
    // A new state after the current one; nothing when it equals the current one. True when recorded.
    bool Record(StudioSnapshot state);
    // Replaces the current state without a step (a restore that reads back slightly differently).
    void ReplaceCurrent(StudioSnapshot state);

    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ + 1 < states_.size(); }
    // The state to go back or forward to, which becomes the current one; none at either end.
    std::optional<StudioSnapshot> Undo();
    std::optional<StudioSnapshot> Redo();
    const StudioSnapshot* current() const { return states_.empty() ? nullptr : &states_[index_]; }
    size_t size() const { return states_.size(); }

private:
    std::vector<StudioSnapshot> states_;
    size_t index_ = 0;
};

}  // namespace arcon::app
