#pragma once

#include <cstdint>

#include "platform/engine/handle.h"
#include "platform/engine/task.h"

namespace arcon::engine {

class SceneObject;
class RectTransform;
class Engine;

// Base of every behaviour on a scene object. The engine calls OnCreate() when the component is added,
// Setup() once before its first Update() when its object is first active in the hierarchy, Update() every
// frame while the object is active, and OnDestroyed() when it goes away.
class Component : public Trackable {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& gameObject() const { return *object_; }
    RectTransform& transform() const;
    Engine& engine() const;

    bool enabled = true;
    bool isSetUp() const { return setUp_; }
    // Active and enabled, on an object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Starts a resumable task owned by this component: it runs at once up to its first wait, and the
    // engine resumes it once per frame after the wait is over. Refused (a log line) while the object is
    // inactive in the hierarchy.
    void StartTask(Task task);
    // Stops every task of this component for good.
    void StopAllTasks();
    // Number of tasks of this component still running.
    int RunningTaskCount() const;

protected:
    virtual void OnCreate() {}
    virtual void Setup() {}
    virtual void Update() {}
    virtual void OnDestroyed() {}

private:
    friend class SceneObject;
    friend class Engine;
    SceneObject* object_ = nullptr;
    bool setUp_ = false;
    bool hasUpdate_ = true;
    uint64_t order_ = 0;
};

}  // namespace arcon::engine
