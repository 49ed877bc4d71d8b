/*
 * Owns the scene's root objects and the running tasks, and moves both forward one frame per
 * Step(). A frame runs input hooks, set-ups, updates, after-update hooks, two task passes,
 * end-of-frame hooks and then the destructions. Destroy() only queues, and stopping a task only
 * marks it, so code running in the frame keeps its objects and coroutine frames until the end.
 * Components are held here through handles; their scene objects own them.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <exception>

#include "platform/engine/component.h"
#include "platform/engine/debug_log.h"

namespace arcon::engine {

namespace {
Engine* gCurrent = nullptr;
// Float sums of frame times fall a hair short of round deadlines; this keeps a 3 s wait at 180 frames.
constexpr double kTimeEpsilon = 1e-7;
}  // namespace

Engine::Engine(int screenWidth, int screenHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight), previous_(gCurrent) {
    // Engines can nest: the newest becomes current, and its destructor puts the one before it
    // back.
    gCurrent = this;
}

Engine::~Engine() {
    // Task frames go first: they may refer to the components they belong to.
    tasks_.clear();
    while (!roots_.empty()) DestroyNow(roots_.back().get());
    if (gCurrent == this) gCurrent = previous_;
}

Engine& Engine::Current() {
    ARCON_VERIFY(gCurrent != nullptr);
    return *gCurrent;
}

bool Engine::HasCurrent() { return gCurrent != nullptr; }

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
    auto owned = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject* raw = owned.get();
    // The parent, or the root list, owns the object; callers get a plain pointer. New objects go
    // last among their siblings.
    raw->parent_ = parent;
    (parent ? parent->children_ : roots_).push_back(std::move(owned));
    return raw;
}

void Engine::Destroy(SceneObject* object) {
    ARCON_FAIL_COND(object == nullptr || !object->IsAlive(), "Destroy of an object that is gone.");
    // The flag keeps an object from being queued twice. Until the end of the frame it stays in the
    // scene and can still be found and updated.
    if (object->destroyPending_) return;
    object->destroyPending_ = true;
    pendingObjects_.emplace_back(object);
}

void Engine::Destroy(Component* component) {
    ARCON_FAIL_COND(component == nullptr || !component->IsAlive(), "Destroy of a component that is gone.");
    pendingComponents_.emplace_back(component);
}

SceneObject* Engine::GetRoot(int index) const {
    ARCON_FAIL_COND_V(index < 0 || index >= rootCount(), nullptr, "Root index out of range.");
    return roots_[static_cast<size_t>(index)].get();
}

std::vector<SceneObject*> Engine::AllObjects(IncludeInactive include) const {
    std::vector<SceneObject*> out;
    std::vector<SceneObject*> stack;
    // Pushing in reverse makes the stack yield objects in hierarchy order, parents before
    // children. Roots A (children B, C) and D come out as A, B, C, D.
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        // The children are never pushed, so an inactive object hides its whole subtree.
        if (include == IncludeInactive::No && !o->active_) continue;
        out.push_back(o);
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(it->get());
    }
    return out;
}

SceneObject* Engine::FindWithTag(std::string_view tag) const {
    // The first match in hierarchy order wins, and objects under an inactive parent are not found.
    for (SceneObject* o : AllObjects(IncludeInactive::No)) {
        if (o->tag_ == tag) return o;
    }
    return nullptr;
}

std::vector<SceneObject*> Engine::FindAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : AllObjects(IncludeInactive::No)) {
        if (o->tag_ == tag) out.push_back(o);
    }
    return out;
}

SceneObject* Engine::Find(std::string_view name) const {
    for (SceneObject* o : AllObjects(IncludeInactive::No)) {
        if (o->name_ == name) return o;
    }
    return nullptr;
}

void Engine::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

int Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
    int id = nextHookId_++;
    hooks_.push_back({id, phase, std::move(hook)});
    return id;
}

void Engine::RemoveFrameHook(int id) {
    std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
}

void Engine::RunHooks(FramePhase phase) {
    // A hook may add or remove hooks; run those present when the phase began.
    std::vector<int> ids;
    for (const Hook& h : hooks_) {
        if (h.phase == phase) ids.push_back(h.id);
    }
    // Each id is looked up again, so a hook removed by an earlier one in the same phase no longer
    // runs.
    for (int id : ids) {
        auto it = std::find_if(hooks_.begin(), hooks_.end(), [id](const Hook& h) { return h.id == id; });
        if (it != hooks_.end()) {
            // Called through a copy, because the hook may remove itself or add others, which
            // changes hooks_ while it runs.
            auto fn = it->fn;
            fn();
        }
    }
}

void Engine::Register(Component* c) {
    // components_ is appended to in creation order, which is the order Step() uses for set-ups and
    // updates.
    c->order_ = nextOrder_++;
    components_.emplace_back(c);
}

void Engine::Step(double unscaledDelta) {
    if (unscaledDelta < 0) unscaledDelta = 0;
    ++frameCount_;
    unscaledDeltaTime_ = unscaledDelta;
    // Only game time is scaled: a step of 0.02 s at time scale 0.5 adds 0.01 to gameTime_ and 0.02
    // to realtime_.
    deltaTime_ = unscaledDelta * timeScale_;
    gameTime_ += deltaTime_;
    realtime_ += unscaledDelta;

    RunHooks(FramePhase::Input);

    // Set-ups of components whose objects are active, in creation order; then the per-frame steps.
    size_t count = components_.size();
    // Setup() may add components and make the list grow, hence the index and the fixed count.
    // Newcomers wait for the next frame's set-ups.
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i].Get();
        if (c && !c->setUp_ && c->isActiveAndEnabled()) {
            // Set before the call, so Setup() is not run again for this component.
            c->setUp_ = true;
            c->Setup();
        }
    }
    count = components_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i].Get();
        // Components added during the set-ups are visited here but skipped, since setUp_ is still
        // false. An update can also disable a later component in time for this same pass.
        if (c && c->setUp_ && c->isActiveAndEnabled()) c->Update();
    }

    RunHooks(FramePhase::AfterUpdate);
    ResumeTasks();
    inEndPhase_ = true;
    // The second pass runs with inEndPhase_ set and resumes only EndOfFrame waits; the first pass
    // handles the other kinds.
    ResumeTasks();
    RunHooks(FramePhase::EndOfFrame);
    inEndPhase_ = false;

    // No task is running at this point, so objects and coroutine frames can be freed.
    RunDestructions();
    PruneTasks();
    std::erase_if(components_, [](const Handle<Component>& h) { return h == nullptr; });
}

WaitState Engine::MakeWait(WaitState::Kind kind, double seconds) const {
    WaitState w;
    w.kind = kind;
    // The frame and phase are noted so that IsReady() can tell a wait that has just begun from an
    // older one.
    w.frame = frameCount_;
    w.beganInEndPhase = inEndPhase_;
    if (kind == WaitState::Kind::GameTime) w.deadline = gameTime_ + seconds;
    if (kind == WaitState::Kind::Realtime) w.deadline = realtime_ + seconds;
    return w;
}

bool Engine::IsReady(const WaitState& w, bool endPhase) const {
    using Kind = WaitState::Kind;
    // A wait begun during an update in frame 7 ends in frame 7's end phase. One begun in that end
    // phase ends in frame 8's, so a loop of such waits runs once per frame.
    if (w.kind == Kind::EndOfFrame) return endPhase && !(w.frame == frameCount_ && w.beganInEndPhase);
    // The other waits last until a later frame at least, so a wait of 0 seconds still gives up the
    // current frame.
    if (endPhase || frameCount_ <= w.frame) return false;
    switch (w.kind) {
        case Kind::NextFrame:
            return true;
        case Kind::GameTime:
            return gameTime_ + kTimeEpsilon >= w.deadline;
        case Kind::Realtime:
            return realtime_ + kTimeEpsilon >= w.deadline;
        case Kind::Predicate:
            // A missing predicate counts as fulfilled, so the task does not wait forever.
            return !w.predicate || w.predicate();
        default:
            return false;
    }
}

void Engine::StartTask(Component& owner, Task task) {
    ARCON_FAIL_COND(!task.valid() || task.done(), "StartTask of an empty or finished task.");
    if (!owner.object_ || !owner.object_->activeInHierarchy()) {
        DebugLog::Log("Task could not be started: object " + (owner.object_ ? owner.object_->name() : "") +
                      " is inactive");
        return;
    }
    // Each entry is allocated on its own, so references to it stay valid when the running task
    // starts others and tasks_ grows.
    auto entry = std::make_unique<TaskEntry>(TaskEntry{Handle<Component>(&owner), &owner, std::move(task)});
    TaskEntry& ref = *entry;
    tasks_.push_back(std::move(entry));
    // The task runs synchronously up to its first wait.
    ref.task.handle().resume();
    CheckFinished(ref);
}

void Engine::CheckFinished(TaskEntry& entry) {
    if (!entry.task.done()) return;
    // Marked as stopped so that later passes skip it and the next prune frees its frame.
    entry.stopped = true;
    // An exception that ended the task is logged here and goes no further, so the frame and the
    // other tasks carry on.
    if (auto error = entry.task.handle().promise().error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            DebugLog::Log(std::string("Task ended by an error: ") + e.what());
        } catch (...) {
            DebugLog::Log("Task ended by an unknown error");
        }
    }
}

void Engine::Resume(TaskEntry& entry) {
    if (entry.stopped) return;
    Component* owner = entry.owner.Get();
    // An inactive object ends its tasks for good: activating it again does not bring them back.
    // The component's enabled flag plays no part here.
    if (!owner || !owner->object_->activeInHierarchy()) {
        entry.stopped = true;
        return;
    }
    // The wait is read from, and the resume goes to, the promise that Leaf() returns, while the
    // end is checked on the entry's own task.
    TaskPromiseBase* leaf = entry.task.Leaf();
    if (leaf == nullptr || !IsReady(leaf->wait, inEndPhase_)) return;
    leaf->self.resume();
    CheckFinished(entry);
}

void Engine::ResumeTasks() {
    // Tasks started during this pass already ran to their first wait; they wait for a later pass.
    size_t count = tasks_.size();
    for (size_t i = 0; i < count; ++i) Resume(*tasks_[i]);
}

void Engine::StopAllTasks(const Component& owner) {
    for (auto& entry : tasks_) {
        // Only a mark, because a task may stop its own component's tasks while it runs. It then
        // goes on to its next wait and is not resumed; its frame is freed by a later prune.
        if (entry->ownerKey == &owner) entry->stopped = true;
    }
}

int Engine::RunningTaskCount(const Component& owner) const {
    int n = 0;
    for (const auto& entry : tasks_) {
        if (entry->ownerKey == &owner && !entry->stopped && !entry->task.done()) ++n;
    }
    return n;
}

void Engine::StopTasksOfSubtree(const SceneObject& object) {
    for (const auto& c : object.components_) StopAllTasks(*c);
    for (const auto& child : object.children_) StopTasksOfSubtree(*child);
}

void Engine::PruneTasks() {
    // Destroys the frames of finished and stopped tasks; never called while a task runs.
    std::erase_if(tasks_, [](const std::unique_ptr<TaskEntry>& e) { return e->stopped || e->task.done(); });
}

void Engine::DestroyNow(SceneObject* object) {
    std::vector<SceneObject*> subtree;
    std::vector<SceneObject*> stack{object};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        subtree.push_back(o);
        for (auto& child : o->children_) stack.push_back(child.get());
    }
    // The whole subtree is told before anything is freed, parents before their children. Destroy()
    // calls made from OnDestroyed() only queue, so the pointers collected here stay valid.
    for (SceneObject* o : subtree) {
        for (auto& c : o->components_) {
            if (c->IsAlive()) c->OnDestroyed();
        }
    }
    StopTasksOfSubtree(*object);
    // The task frames have to go while the components they may refer to still exist.
    PruneTasks();
    object->ExpireSubtree();
    auto owned = object->DetachFromParent();
    // Frees the object together with its components and children; object must not be used after
    // this.
    owned.reset();
}

void Engine::RunDestructions() {
    // OnDestroyed may destroy further objects; they go in the same frame.
    while (!pendingObjects_.empty() || !pendingComponents_.empty()) {
        // Taken into a local list, since OnDestroyed() may queue more while this one is being
        // walked. The outer loop picks those up.
        auto objects = std::move(pendingObjects_);
        pendingObjects_.clear();
        for (auto& h : objects) {
            if (SceneObject* o = h.Get()) DestroyNow(o);
        }
        auto components = std::move(pendingComponents_);
        pendingComponents_.clear();
        for (auto& h : components) {
            Component* c = h.Get();
            if (!c) continue;
            // The same order as for objects: tell the component, free its tasks, expire it, and
            // only then release it.
            c->OnDestroyed();
            StopAllTasks(*c);
            PruneTasks();
            c->Expire();
            auto& list = c->object_->components_;
            // Erasing the owning pointer deletes the component, so c is dangling from here on.
            std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        }
    }
}

}  // namespace arcon::engine
