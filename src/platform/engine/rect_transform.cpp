/*
 * Derives size, position, rotation and scale from the stored layout values by walking up the
 * parent chain. Nothing derived is cached, so a change to a parent shows at the next read and each
 * query costs a walk to the root. The setters solve the same formulas backwards, turning a wanted
 * size or pose into sizeDelta, anchoredPosition and local rotation. Screen tests take a point down
 * through the inverse chain and compare it with rect().
 */
#include "platform/engine/rect_transform.h"

#include "platform/engine/scene_object.h"

namespace arcon::engine {

RectTransform* RectTransform::parent() const {
    SceneObject* p = owner_->parent();
    return p ? &p->transform() : nullptr;
}

Rect RectTransform::rect() const {
    Vector2 parentSize{0, 0};
    if (RectTransform* p = parent()) parentSize = p->rect().Size();
    // The anchors span a share of the parent and sizeDelta is added to it: a parent 400 wide,
    // anchors 0.25 and 0.75 and a sizeDelta of 20 give 200 + 20 = 220. With equal anchors
    // sizeDelta is the size itself.
    Vector2 size = Vector2::Scale(parentSize, anchorMax - anchorMin) + sizeDelta;
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
    RectTransform* p = parent();
    if (!p) return {0, 0};
    Rect pr = p->rect();
    Vector2 anchor = anchorMin + Vector2::Scale(anchorMax - anchorMin, pivot);
    return pr.Min() + Vector2::Scale(pr.Size(), anchor);
}

void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
    // Size and position both depend on the anchors, so they are read before the change and written
    // back after it.
    Vector2 size = rect().Size();
    Vector3 local = localPosition();
    anchorMin = min;
    anchorMax = max;
    SetSize(size);
    SetLocalPosition(local);
}

void RectTransform::SetSize(Vector2 size) {
    Vector2 parentSize{0, 0};
    if (RectTransform* p = parent()) parentSize = p->rect().Size();
    sizeDelta = size - Vector2::Scale(parentSize, anchorMax - anchorMin);
}

Vector3 RectTransform::localPosition() const {
    Vector2 xy = AnchorReference() + anchoredPosition;
    return {xy.x, xy.y, localZ_};
}

void RectTransform::SetLocalPosition(Vector3 p) {
    anchoredPosition = p.XY() - AnchorReference();
    localZ_ = p.z;
}

Vector3 RectTransform::position() const {
    RectTransform* p = parent();
    return p ? p->TransformPoint(localPosition()) : localPosition();
}

void RectTransform::SetPosition(Vector3 world) {
    RectTransform* p = parent();
    SetLocalPosition(p ? p->InverseTransformPoint(world) : world);
}

Quaternion RectTransform::rotation() const {
    RectTransform* p = parent();
    // The parent stands on the left so that the local rotation acts first. Normalising stops
    // rounding errors building up along the chain, as Inverse() needs unit length.
    return p ? (p->rotation() * localRotation_).Normalized() : localRotation_;
}

void RectTransform::SetRotation(Quaternion q) {
    RectTransform* p = parent();
    SetLocalRotation(p ? p->rotation().Inverse() * q : q);
}

Vector3 RectTransform::lossyScale() const {
    RectTransform* p = parent();
    return p ? Vector3::Scale(p->lossyScale(), localScale) : localScale;
}

Vector3 RectTransform::TransformPoint(Vector3 local) const {
    // Scale, then rotate, then move; InverseTransformPoint undoes these in the opposite order.
    Vector3 inParent = localPosition() + localRotation_ * Vector3::Scale(local, localScale);
    RectTransform* p = parent();
    return p ? p->TransformPoint(inParent) : inParent;
}

Vector3 RectTransform::InverseTransformPoint(Vector3 world) const {
    RectTransform* p = parent();
    Vector3 inParent = p ? p->InverseTransformPoint(world) : world;
    Vector3 v = localRotation_.Inverse() * (inParent - localPosition());
    // A zero scale flattens the axis and has no inverse, so the coordinate becomes 0 instead of
    // infinity or NaN.
    auto safeDiv = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {safeDiv(v.x, localScale.x), safeDiv(v.y, localScale.y), safeDiv(v.z, localScale.z)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    Rect r = rect();
    return {TransformPoint({r.x, r.y, 0}), TransformPoint({r.x, r.y + r.height, 0}),
            TransformPoint({r.x + r.width, r.y + r.height, 0}), TransformPoint({r.x + r.width, r.y, 0})};
}

std::optional<Vector2> RectTransform::ScreenPointToLocalPoint(Vector2 screenPoint) const {
    // The screen ray runs along z through the point; intersect it with the rectangle's plane (local z = 0).
    Vector3 a = InverseTransformPoint({screenPoint.x, screenPoint.y, 0});
    Vector3 b = InverseTransformPoint({screenPoint.x, screenPoint.y, 1});
    float dz = b.z - a.z;
    // Local z does not change along the ray, so it runs parallel to the plane: either it already
    // lies in it, or it never meets it.
    if (std::fabs(dz) < 1e-12f) {
        if (std::fabs(a.z) < 1e-6f) return a.XY();
        return std::nullopt;
    }
    // Solves a.z + t * dz = 0: a.z = -2 and dz = 1 give t = 2. t may be negative, so the plane is
    // found on either side of the start.
    float t = -a.z / dz;
    Vector3 hit = a + (b - a) * t;
    return hit.XY();
}

bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
    auto local = ScreenPointToLocalPoint(screenPoint);
    return local && rect().Contains(*local);
}

}  // namespace arcon::engine
