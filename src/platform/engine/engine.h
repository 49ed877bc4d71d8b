#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/task.h"

namespace arcon::engine {

// Where a frame hook runs within a frame.
enum class FramePhase {
    Input,        // first: queued input is delivered
    AfterUpdate,  // after the per-frame steps, before task resumptions (transfers are driven here)
    EndOfFrame,   // after the end-of-frame resumptions, before destructions
};

// The runtime: the scene, the frame loop, time, resumable tasks and deferred destruction. One engine is
// current at a time; components reach it through Engine::Current() and the static helpers below.
class Engine {
public:
    Engine(int screenWidth = 1080, int screenHeight = 1920);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool HasCurrent();

    // Scene.
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Destroys the object with all its children at the end of the frame.
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    int rootCount() const { return static_cast<int>(roots_.size()); }
    SceneObject* GetRoot(int index) const;
    // One active object with the tag, or none.
    SceneObject* FindWithTag(std::string_view tag) const;
    std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
    // The first active object with the name (depth-first from the roots), or none.
    SceneObject* Find(std::string_view name) const;
    // Every object of the scene, depth-first, children after their parent in child order.
    std::vector<SceneObject*> AllObjects(IncludeInactive include = IncludeInactive::Yes) const;

    // One frame: input, pending set-ups, per-frame steps, hooks, task resumptions, end-of-frame
    // resumptions, destructions. `unscaledDelta` is the wall-clock length of the frame in seconds.
    void Step(double unscaledDelta);
    // Moves the wall-clock on without a frame (a phone left on the table).
    void AdvanceRealtime(double seconds) { realtime_ += seconds; }

    int AddFrameHook(FramePhase phase, std::function<void()> hook);
    void RemoveFrameHook(int id);

    // Time.
    double deltaTime() const { return deltaTime_; }
    double unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double time() const { return gameTime_; }
    double realtimeSinceStartup() const { return realtime_; }
    double timeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    uint64_t frameCount() const { return frameCount_; }

    // Screen.
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    void SetScreenSize(int width, int height);

    // Quit request: the driver ends its loop.
    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Tasks (used by Component).
    void StartTask(Component& owner, Task task);
    void StopAllTasks(const Component& owner);
    int RunningTaskCount(const Component& owner) const;
    WaitState MakeWait(WaitState::Kind kind, double seconds = 0) const;

private:
    friend class SceneObject;
    struct TaskEntry {
        Handle<Component> owner;
        const Component* ownerKey;
        Task task;
        bool stopped = false;
    };
    struct Hook {
        int id;
        FramePhase phase;
        std::function<void()> fn;
    };

    void Register(Component* c);
    void RunHooks(FramePhase phase);
    bool IsReady(const WaitState& w, bool endPhase) const;
    // One resumption pass; the end-of-frame pass runs with inEndPhase_ set.
    void ResumeTasks();
    void Resume(TaskEntry& entry);
    void CheckFinished(TaskEntry& entry);
    void PruneTasks();
    void RunDestructions();
    void DestroyNow(SceneObject* object);
    void StopTasksOfSubtree(const SceneObject& object);

    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<Handle<Component>> components_;
    std::vector<std::unique_ptr<TaskEntry>> tasks_;
    std::vector<Handle<SceneObject>> pendingObjects_;
    std::vector<Handle<Component>> pendingComponents_;
    std::vector<Hook> hooks_;
    int nextHookId_ = 1;
    uint64_t nextOrder_ = 1;

    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double gameTime_ = 0;
    double realtime_ = 0;
    double timeScale_ = 1;
    uint64_t frameCount_ = 0;
    bool inEndPhase_ = false;
    int screenWidth_;
    int screenHeight_;
    bool quitRequested_ = false;
    Engine* previous_ = nullptr;
};

// Static views of the current engine, for components.
struct Time {
    static float deltaTime() { return static_cast<float>(Engine::Current().deltaTime()); }
    static float unscaledDeltaTime() { return static_cast<float>(Engine::Current().unscaledDeltaTime()); }
    static double time() { return Engine::Current().time(); }
    static double realtimeSinceStartup() { return Engine::Current().realtimeSinceStartup(); }
    static double timeScale() { return Engine::Current().timeScale(); }
    static void SetTimeScale(double s) { Engine::Current().SetTimeScale(s); }
};

struct Screen {
    static int width() { return Engine::Current().screenWidth(); }
    static int height() { return Engine::Current().screenHeight(); }
};

struct Application {
    static void Quit() { Engine::Current().Quit(); }
};

}  // namespace arcon::engine
