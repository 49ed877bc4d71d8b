#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/rect_transform.h"

namespace arcon::engine {

class Component;
class Engine;

enum class IncludeInactive { No, Yes };
enum class WorldPositionStays { No, Yes };

// A scene object: a name, a tag, an active flag, a rectangle transform, components, and ordered children
// that it owns. Everything else refers to it through a Handle.
class SceneObject : public Trackable {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject() override;

    Engine& engine() const { return *engine_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    // Deactivating stops the tasks of every component below, for good.
    void SetActive(bool active);
    // Set once Destroy() was called; the object goes away at the end of the frame.
    bool destroyPending() const { return destroyPending_; }

    RectTransform& transform() { return transform_; }
    const RectTransform& transform() const { return transform_; }

    SceneObject* parent() const { return parent_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    SceneObject* GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    // Creates a child at the end of the child order.
    SceneObject* CreateChild(std::string name);
    // Moves this object under another parent (none: a root of the scene).
    void SetParent(SceneObject* newParent, WorldPositionStays stays = WorldPositionStays::Yes);
    // The direct child with this name, or none.
    SceneObject* FindChild(std::string_view name) const;
    bool IsChildOf(const SceneObject* ancestor) const;

    template <typename T, typename... Args>
    T* AddComponent(Args&&... args);

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && c->IsAlive()) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && c->IsAlive()) out.push_back(t);
        }
        return out;
    }
    // Depth-first, this object first.
    template <typename T>
    T* GetComponentInChildren(IncludeInactive include = IncludeInactive::No) const {
        if (include == IncludeInactive::No && !activeInHierarchy()) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (const auto& child : children_) {
            if (T* t = child->GetComponentInChildren<T>(include)) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponentsInChildren(IncludeInactive include = IncludeInactive::No) const {
        std::vector<T*> out;
        CollectInChildren<T>(include, out);
        return out;
    }
    template <typename T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_) {
            if (T* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Engine;
    template <typename T>
    void CollectInChildren(IncludeInactive include, std::vector<T*>& out) const {
        if (include == IncludeInactive::No && !activeInHierarchy()) return;
        for (T* t : GetComponents<T>()) out.push_back(t);
        for (const auto& child : children_) child->template CollectInChildren<T>(include, out);
    }
    void Attach(Component* c);
    std::unique_ptr<SceneObject> DetachFromParent();
    void ExpireSubtree();

    Engine* engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool active_ = true;
    bool destroyPending_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    RectTransform transform_{*this};
};

template <typename T, typename... Args>
T* SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from Component");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    components_.push_back(std::move(owned));
    Attach(raw);
    return raw;
}

}  // namespace arcon::engine
