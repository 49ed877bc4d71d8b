#pragma once

#include <array>
#include <optional>

#include "platform/engine/math.h"

namespace arcon::engine {

class SceneObject;

// The rectangle transform every scene object carries. The layout keeps anchors, pivot, size and anchored
// position; local and world positions, rotations and scales follow from the parent chain. World units are
// screen pixels of the overlay canvas, origin bottom-left, y up.
class RectTransform {
public:
    explicit RectTransform(SceneObject& owner) : owner_(&owner) {}
    RectTransform(const RectTransform&) = delete;
    RectTransform& operator=(const RectTransform&) = delete;

    SceneObject& gameObject() const { return *owner_; }
    RectTransform* parent() const;

    // Layout values.
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};
    Vector2 anchoredPosition{0, 0};
    Vector3 localScale{1, 1, 1};

    // The rectangle in the object's own coordinates (the pivot at the origin).
    Rect rect() const;
    // The point of the parent's rectangle that the anchors and the pivot refer to, in parent coordinates.
    Vector2 AnchorReference() const;
    // Sets the anchors to one point (both equal) and keeps the size by adjusting sizeDelta.
    void SetAnchors(Vector2 min, Vector2 max);
    void SetSize(Vector2 size);

    Vector3 localPosition() const;
    void SetLocalPosition(Vector3 p);
    Vector3 position() const;
    void SetPosition(Vector3 p);

    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q) { localRotation_ = q.Normalized(); }
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }
    Vector3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }

    // Product of the local scales up the parent chain (exact for uniform scales).
    Vector3 lossyScale() const;

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    // Corners of rect() in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetWorldCorners() const;

    // The screen point as a local point of this rectangle's plane (overlay canvas: no camera). None when
    // the rectangle's plane is edge-on to the screen.
    std::optional<Vector2> ScreenPointToLocalPoint(Vector2 screenPoint) const;
    // Whether the screen point lies inside the rectangle.
    bool ContainsScreenPoint(Vector2 screenPoint) const;

private:
    SceneObject* owner_;
    float localZ_ = 0;
    Quaternion localRotation_;
};

}  // namespace arcon::engine
