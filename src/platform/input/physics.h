#pragma once

#include <optional>

#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/input/collider.h"

namespace arcon::engine {
class SceneObject;
}

namespace arcon::input {

struct Ray {
    engine::Vector3 origin;
    engine::Vector3 direction;
};

struct RaycastHit {
    engine::Handle<Collider> collider;
    // Where the ray meets the screen plane, in screen pixels.
    engine::Vector2 point;

    engine::SceneObject* gameObject() const;
};

// The main camera of the overlay screen: it looks along +z at the screen plane z = 0.
struct Camera {
    static constexpr float kNearDistance = 1000.0f;
    static Ray ScreenPointToRay(engine::Vector2 screenPoint);
};

// Ray tests against the colliders of the current engine's scene.
class Physics {
public:
    // The front-most active collider that contains the point where the ray meets the screen (later siblings
    // and children lie in front of earlier ones and of their parent), with no distance limit. None when no
    // collider contains it or the ray runs away from the screen.
    static std::optional<RaycastHit> Raycast(const Ray& ray);
    static std::optional<RaycastHit> RaycastScreenPoint(engine::Vector2 screenPoint) {
        return Raycast(Camera::ScreenPointToRay(screenPoint));
    }
};

}  // namespace arcon::input
