/*
 * Maintains the object tree and the order of siblings. Each object is owned through a unique_ptr
 * in its parent's child list, or in the engine's root list when it has no parent, and parent_ must
 * always agree with the list that holds it. Reordering and reparenting move that pointer, so the
 * object's address and its handles stay valid. ExpireSubtree can make handles into a whole branch
 * read as none before the memory is freed.
 */
#include "platform/engine/scene_object.h"

#include <algorithm>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"

namespace arcon::engine {

SceneObject::SceneObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

SceneObject::~SceneObject() {
    Expire();
    // Children and components go with the object; their handles expire as they are freed.
    children_.clear();
    // Cleared after the children, so a child's components are destroyed while this object's own
    // still exist.
    components_.clear();
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (!o->active_) return false;
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // Switching off stops the tasks of the whole branch, and switching on does not restart them
    // here. The children's own flags are untouched, so they return to their former state with the
    // parent.
    if (!active) engine_->StopTasksOfSubtree(*this);
}

SceneObject* SceneObject::GetChild(int index) const {
    ARCON_FAIL_COND_V(index < 0 || index >= childCount(), nullptr, "Child index out of range.");
    return children_[static_cast<size_t>(index)].get();
}

int SceneObject::GetSiblingIndex() const {
    const auto& siblings = parent_ ? parent_->children_ : engine_->roots_;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& siblings = parent_ ? parent_->children_ : engine_->roots_;
    int current = GetSiblingIndex();
    ARCON_FAIL_COND(current < 0, "Object is not in the scene.");
    // The list holds at least this object, so the upper bound cannot fall below 0, which
    // std::clamp requires.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
    auto owned = std::move(siblings[static_cast<size_t>(current)]);
    siblings.erase(siblings.begin() + current);
    // The index counts places after the removal: moving A to 2 in A B C D gives B C A D.
    siblings.insert(siblings.begin() + index, std::move(owned));
}

void SceneObject::SetAsLastSibling() {
    const auto& siblings = parent_ ? parent_->children_ : engine_->roots_;
    SetSiblingIndex(static_cast<int>(siblings.size()) - 1);
}

SceneObject* SceneObject::CreateChild(std::string name) {
    return engine_->CreateObject(std::move(name), this);
}

// An object does not count as its own child, which is why SetParent tests for itself separately.
bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
    for (const SceneObject* o = parent_; o; o = o->parent_) {
        if (o == ancestor) return true;
    }
    return false;
}

// Ownership passes to the caller, who must put the object into a list and set parent_ to match;
// dropping the result destroys the object.
std::unique_ptr<SceneObject> SceneObject::DetachFromParent() {
    auto& siblings = parent_ ? parent_->children_ : engine_->roots_;
    int index = GetSiblingIndex();
    ARCON_VERIFY(index >= 0);
    auto owned = std::move(siblings[static_cast<size_t>(index)]);
    siblings.erase(siblings.begin() + index);
    parent_ = nullptr;
    return owned;
}

void SceneObject::SetParent(SceneObject* newParent, WorldPositionStays stays) {
    ARCON_FAIL_COND(newParent == this || (newParent && newParent->IsChildOf(this)),
                    "An object cannot become a child of itself or of its own children.");
    // Setting the same parent again keeps the sibling position instead of moving the object to the
    // end.
    if (newParent == parent_) return;
    // The world pose depends on the old parent chain, so it is taken before detaching.
    Vector3 worldPosition = transform_.position();
    Quaternion worldRotation = transform_.rotation();
    Vector3 worldScale = transform_.lossyScale();
    auto owned = DetachFromParent();
    parent_ = newParent;
    (newParent ? newParent->children_ : engine_->roots_).push_back(std::move(owned));
    if (stays == WorldPositionStays::Yes) {
        transform_.SetPosition(worldPosition);
        transform_.SetRotation(worldRotation);
        Vector3 parentScale = newParent ? newParent->transform_.lossyScale() : Vector3::One();
        // A world scale of 2 under a parent scale of 4 gives a local 0.5; under a zero parent
        // scale the world value is kept as it is.
        auto div = [](float a, float b) { return b == 0 ? a : a / b; };
        transform_.localScale = {div(worldScale.x, parentScale.x), div(worldScale.y, parentScale.y),
                                 div(worldScale.z, parentScale.z)};
    }
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) return child.get();
    }
    return nullptr;
}

void SceneObject::Attach(Component* c) {
    // The owner is set before registration and OnCreate, so that OnCreate can already reach its
    // object.
    c->object_ = this;
    engine_->Register(c);
    c->OnCreate();
}

void SceneObject::ExpireSubtree() {
    for (auto& child : children_) child->ExpireSubtree();
    for (auto& c : components_) c->Expire();
    Expire();
}

}  // namespace arcon::engine
