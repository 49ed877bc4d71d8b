/*
 * Passes a component's calls on to its scene object and, through that, to the engine, which keeps
 * the tasks. Apart from isActiveAndEnabled(), these calls need object_ to be set already.
 */
#include "platform/engine/component.h"

#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace arcon::engine {

RectTransform& Component::transform() const { return object_->transform(); }

Engine& Component::engine() const { return object_->engine(); }

bool Component::isActiveAndEnabled() const { return enabled && object_ && object_->activeInHierarchy(); }

void Component::StartTask(Task task) { engine().StartTask(*this, std::move(task)); }

void Component::StopAllTasks() { engine().StopAllTasks(*this); }

int Component::RunningTaskCount() const { return engine().RunningTaskCount(*this); }

}  // namespace arcon::engine
