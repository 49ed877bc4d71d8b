/*
 * Finds the front-most collider under a screen point by meeting a ray with the plane z = 0 and
 * walking the scene's active objects from last to first.
 */
#include "platform/input/physics.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace arcon::input {

engine::SceneObject* RaycastHit::gameObject() const {
    Collider* c = collider.Get();
    return c ? &c->gameObject() : nullptr;
}

// The ray runs straight along z, so it meets the plane at t = 1000 with x and y unchanged.
Ray Camera::ScreenPointToRay(engine::Vector2 screenPoint) {
    return {{screenPoint.x, screenPoint.y, -kNearDistance}, {0, 0, 1}};
}

std::optional<RaycastHit> Physics::Raycast(const Ray& ray) {
    // Written as a negated comparison so that a NaN direction is refused along with zero and
    // negative ones.
    if (!engine::Engine::HasCurrent() || !(ray.direction.z > 0) || !std::isfinite(ray.origin.z)) {
        return std::nullopt;
    }
    float t = -ray.origin.z / ray.direction.z;
    engine::Vector3 p = ray.origin + ray.direction * t;
    if (t < 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    engine::Vector2 point = p.XY();

    auto objects = engine::Engine::Current().AllObjects(engine::IncludeInactive::No);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        auto colliders = (*it)->GetComponents<Collider>();
        for (auto c = colliders.rbegin(); c != colliders.rend(); ++c) {
            if ((*c)->isActiveAndEnabled() && (*c)->ContainsScreenPoint(point)) return RaycastHit{*c, point};
        }
    }
    return std::nullopt;
}

}  // namespace arcon::input
