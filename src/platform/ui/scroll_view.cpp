/*
 * Moves a content object behind a viewport and keeps it within, or pulls it back to, the
 * viewport's edges. Drag and wheel events turn into a new anchored position, CalculateOffset
 * measures any gap that position would open, and SetContentAnchoredPosition applies the result.
 * The frame hook then runs LateUpdate, which springs back or coasts while no drag is on, measures
 * the drag speed while one is, and tells listeners about the move. Bounds are compared in the view
 * object's local space, one axis at a time.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/rect_transform.h"

namespace arcon::ui {

namespace {

using engine::Vector2;

// Returns a reference so that per-axis loops can write one component; index 0 is x, anything else
// y.
float& Axis(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float Axis(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// How far an elastic view lets the content go when pulled `overStretching` past its edge.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return overStretching;
    // The result grows ever more slowly and stays below viewSize: with a view of 200, a pull of
    // 100 gives about 43 and a pull of 200 about 71.
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards the target (the classic game-programming smoothing step).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Both sides agree when the step has reached or passed the target from either direction;
    // snapping there and dropping the speed prevents oscillation about the edge.
    if ((target - current > 0) == (output > target)) {
        output = target;
        velocity = dt > 0 ? (output - target) / dt : 0;
    }
    return output;
}

}  // namespace

void ScrollView::OnCreate() {
    // The hook captures this, so it must be removed before the object goes; OnDestroyed does that.
    // LateUpdate is virtual, so a subclass's version runs from here too.
    hookId_ = engine().AddFrameHook(engine::FramePhase::AfterUpdate, [this] {
        if (isActiveAndEnabled()) LateUpdate();
    });
}

void ScrollView::OnDestroyed() {
    if (hookId_ != 0) engine().RemoveFrameHook(hookId_);
    hookId_ = 0;
}

engine::SceneObject* ScrollView::viewObject() const {
    engine::SceneObject* v = viewport.Get();
    return v ? v : &gameObject();
}

ScrollView::Bounds ScrollView::ViewBounds() const {
    engine::Rect r = viewObject()->transform().rect();
    return {r.Min(), r.Max()};
}

ScrollView::Bounds ScrollView::ContentBounds() const {
    engine::SceneObject* c = content.Get();
    if (!c) return {};
    const engine::RectTransform& view = viewObject()->transform();
    Vector2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vector2 hi{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (const auto& corner : c->transform().GetWorldCorners()) {
        // Going through world space brings the content's corners into the view's own space, so
        // scaling between the two is accounted for.
        Vector2 p = view.InverseTransformPoint(corner).XY();
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Content smaller than the view is treated as view-sized about its pivot, so it rests against the
    // edge its pivot names instead of sliding about freely.
    Bounds viewBounds = ViewBounds();
    Vector2 pivot = c->transform().pivot;
    for (int axis = 0; axis < 2; ++axis) {
        float excess = Axis(viewBounds.Size(), axis) - (Axis(hi, axis) - Axis(lo, axis));
        if (excess > 0) {
            // With a view 100 high, content 60 high and a pivot y of 1, all 40 units of excess go
            // below: the top edge stays put and the content rests against the top.
            Axis(lo, axis) -= excess * Axis(pivot, axis);
            Axis(hi, axis) += excess * (1 - Axis(pivot, axis));
        }
    }
    return {lo, hi};
}

Vector2 ScrollView::CalculateOffset(Vector2 delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted || !content) return offset;
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    bool enabled[2] = {horizontal, vertical};
    for (int axis = 0; axis < 2; ++axis) {
        if (!enabled[axis]) continue;
        // delta is a move not yet made, so callers can test a position before applying it. With a
        // view of 0..100 and content of -50..150, a delta of 70 puts lo at 20 and the offset
        // becomes -20. ContentBounds is at least view-sized, so closing a gap at one edge opens
        // none at the other.
        float lo = Axis(c.min, axis) + Axis(delta, axis);
        float hi = Axis(c.max, axis) + Axis(delta, axis);
        if (lo > Axis(view.min, axis)) {
            Axis(offset, axis) = Axis(view.min, axis) - lo;
        } else if (hi < Axis(view.max, axis)) {
            Axis(offset, axis) = Axis(view.max, axis) - hi;
        }
    }
    return offset;
}

Vector2 ScrollView::normalizedPosition() const {
    Vector2 out;
    if (!content) return out;
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    for (int axis = 0; axis < 2; ++axis) {
        float hidden = Axis(c.Size(), axis) - Axis(view.Size(), axis);
        if (hidden <= 0) {
            // With nothing hidden there is no range to divide by, so the answer is just one end or
            // the other.
            Axis(out, axis) = Axis(view.min, axis) > Axis(c.min, axis) ? 1.0f : 0.0f;
        } else {
            Axis(out, axis) = (Axis(view.min, axis) - Axis(c.min, axis)) / hidden;
        }
    }
    return out;
}

void ScrollView::SetNormalizedPosition(Vector2 position) {
    SetNormalizedPosition(0, position.x);
    SetNormalizedPosition(1, position.y);
}

void ScrollView::SetNormalizedPosition(int axis, float value) {
    ARCON_FAIL_COND(std::isnan(value), "Scroll position is not a number.");
    engine::SceneObject* c = content.Get();
    if (!c) return;
    Bounds view = ViewBounds();
    Bounds bounds = ContentBounds();
    float hidden = Axis(bounds.Size(), axis) - Axis(view.Size(), axis);
    // This inverts normalizedPosition: with the view's minimum at 0 and 100 units hidden, a value
    // of 0.5 puts the content's minimum at -50. The value is not clamped, so one outside 0..1
    // places the content past an edge.
    float wantedMin = Axis(view.min, axis) - value * hidden;
    Vector2 anchored = c->transform().anchoredPosition;
    float next = Axis(anchored, axis) + wantedMin - Axis(bounds.min, axis);
    // Tiny differences are ignored so that rounding does not cancel a coast. A real jump writes
    // the transform directly, whatever the enabled axes, and clears the speed on both axes so that
    // old motion does not carry on from the new place.
    if (std::fabs(Axis(anchored, axis) - next) > 0.01f) {
        Axis(anchored, axis) = next;
        c->transform().anchoredPosition = anchored;
        velocity_ = {};
    }
    NotifyIfMoved();
}

void ScrollView::SetContentAnchoredPosition(Vector2 position) {
    engine::SceneObject* c = content.Get();
    if (!c) return;
    Vector2 current = c->transform().anchoredPosition;
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (position != current) c->transform().anchoredPosition = position;
}

void ScrollView::OnBeginDrag(const PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !content) return;
    auto local = viewObject()->transform().ScreenPointToLocalPoint(eventData.position);
    if (!local) return;
    // The start points of pointer and content are kept for the whole drag; OnDrag works from them
    // rather than adding up deltas, so errors cannot build up.
    pointerStartLocal_ = *local;
    contentStartPosition_ = content->transform().anchoredPosition;
    dragging_ = true;
}

void ScrollView::OnDrag(const PointerEventData& eventData) {
    if (!dragging_ || eventData.button != InputButton::Left || !isActiveAndEnabled() || !content) return;
    auto local = viewObject()->transform().ScreenPointToLocalPoint(eventData.position);
    if (!local) return;
    Vector2 position = contentStartPosition_ + (*local - pointerStartLocal_);
    // CalculateOffset expects a move relative to where the content is now, not to where the drag
    // began.
    Vector2 offset = CalculateOffset(position - content->transform().anchoredPosition);
    position += offset;
    if (movementType == MovementType::Elastic) {
        Bounds view = ViewBounds();
        for (int axis = 0; axis < 2; ++axis) {
            // Adding the offset has put the content exactly on the edge; the offset points back
            // inwards, so subtracting its damped form lets the content out past the edge again.
            if (Axis(offset, axis) != 0) {
                Axis(position, axis) -= RubberDelta(Axis(offset, axis), Axis(view.Size(), axis));
            }
        }
    }
    SetContentAnchoredPosition(position);
}

void ScrollView::OnEndDrag(const PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    // There is no check for an active view or for content here, so a drag still ends if either
    // went away meanwhile; otherwise LateUpdate would keep holding back the spring.
    dragging_ = false;
}

void ScrollView::OnScroll(const PointerEventData& eventData) {
    if (!isActiveAndEnabled() || !content) return;
    Vector2 delta = eventData.scrollDelta;
    // The wheel turned away from the user shows what lies above: the content moves down.
    delta.y = -delta.y;
    if (vertical && !horizontal) {
        // On a one-axis view the stronger wheel direction wins, so a sideways wheel can scroll a
        // column.
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        // A row read left to right goes on to the right as a column goes on downwards: the wheel turned
        // towards the user brings the next part in from the right.
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = -delta.y;
        delta.y = 0;
    }
    Vector2 current = content->transform().anchoredPosition;
    Vector2 position = current + delta * scrollSensitivity;
    // Only a clamped view is corrected at once; an elastic one may overshoot here, and LateUpdate
    // pulls it back.
    if (movementType == MovementType::Clamped) position += CalculateOffset(position - current);
    SetContentAnchoredPosition(position);
}

void ScrollView::LateUpdate() {
    engine::SceneObject* c = content.Get();
    if (!c) return;
    float dt = static_cast<float>(engine().unscaledDeltaTime());
    Vector2 offset = CalculateOffset({});
    if (!dragging_ && (offset != Vector2{} || velocity_ != Vector2{})) {
        Vector2 current = c->transform().anchoredPosition;
        Vector2 position = current;
        for (int axis = 0; axis < 2; ++axis) {
            // The spring takes precedence over coasting on an axis that is past its edge, but
            // starts from the speed the coast had.
            if (movementType == MovementType::Elastic && Axis(offset, axis) != 0) {
                float speed = Axis(velocity_, axis);
                Axis(position, axis) = SmoothDamp(
                    Axis(current, axis), Axis(current, axis) + Axis(offset, axis), speed, elasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
                Axis(velocity_, axis) = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of the frame rate: at
                // 0.135, a speed of 1000 falls to about 135 after one second. Below 1 it is cut to
                // zero, since decay alone would never end it.
                Axis(velocity_, axis) *= std::pow(decelerationRate, dt);
                if (std::fabs(Axis(velocity_, axis)) < 1) Axis(velocity_, axis) = 0;
                Axis(position, axis) += Axis(velocity_, axis) * dt;
            } else {
                Axis(velocity_, axis) = 0;
            }
        }
        if (movementType == MovementType::Clamped) position += CalculateOffset(position - current);
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia && dt > 0) {
        Vector2 now = c->transform().anchoredPosition;
        Vector2 measured = (now - previousPosition_) / dt;
        // Blending evens out jerky frames: at a dt of 0.02 the new measurement counts for a fifth,
        // and from 0.1 upwards it replaces the old speed.
        velocity_ = Vector2::Lerp(velocity_, measured, engine::Clamp01(dt * 10));
    }
    // Must come after the measurement above, which needs last frame's position, and runs without a
    // drag too, so a new drag does not measure an old jump.
    previousPosition_ = c->transform().anchoredPosition;
    NotifyIfMoved();
}

void ScrollView::NotifyIfMoved() {
    if (onValueChanged.count() == 0 || !content) return;
    Vector2 now = normalizedPosition();
    if (now == lastNotified_) return;
    // Stored before the call, so a listener that sets the position again is compared with the
    // current value and does not cause endless notifications.
    lastNotified_ = now;
    onValueChanged.Invoke(now);
}

}  // namespace arcon::ui
