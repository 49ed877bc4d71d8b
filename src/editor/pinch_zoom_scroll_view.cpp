/*
 * Turns two-finger pinches and wheel turns into a target zoom and eases the content's scale
 * towards it. ZoomStep runs the sequence: it detects the start of a pinch, lets OnPinch or the
 * wheel update _currentZoom, then moves the scale part of the way. A gesture first brings the
 * content's pivot under its centre, because scaling happens about the pivot. The base class's
 * panning is held back through _isPinching and blockPan.
 */
#include "editor/pinch_zoom_scroll_view.h"

#include <cmath>
#include <limits>

#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/input/input.h"

namespace arcon::editor {

using engine::Vector2;
using engine::Vector3;
using input::Input;

namespace {

constexpr float kScaleTolerance = 0.001f;
constexpr const char* kWheelAxis = "Mouse ScrollWheel";

}  // namespace

void PinchZoomScrollView::OnCreate() {
    ui::ScrollView::OnCreate();
    Input::SetMultiTouchEnabled(true);
}

void PinchZoomScrollView::Update() { ZoomStep(); }

void PinchZoomScrollView::ZoomStep() {
    const int touches = Input::touchCount();
    if (touches == 2) {
        if (!_isPinching) {
            _isPinching = true;
            OnPinchStart();
        }
        OnPinch();
    } else {
        // A third finger ends the pinch too; going back to two starts a new one with fresh start
        // values.
        _isPinching = false;
        if (touches == 0) blockPan = false;
    }

    const float wheel = Input::GetAxis(kWheelAxis);
    if (std::fabs(wheel) > std::numeric_limits<float>::denorm_min()) {
        // Wheel steps multiply: at sensitivity 1, a wheel value of 0.1 takes a zoom of 2 to 2.2.
        _currentZoom = ClampZoom(_currentZoom * (1 + wheel * _mouseWheelSensitivity));
        _startPinchScreenPosition = Input::mousePosition();
        RepivotAt(_startPinchScreenPosition);
    }

    engine::SceneObject* c = content.Get();
    if (!c) return;
    Vector3& scale = c->transform().localScale;
    if (std::fabs(scale.x - _currentZoom) > kScaleTolerance) {
        // At speed 10 and a frame of 0.02 s, t is 0.2, so a fifth of the remaining gap closes. The
        // clamp keeps a long frame from overshooting the goal.
        const float t = engine::Clamp01(_zoomLerpSpeed * engine::Time::deltaTime());
        const Vector3 goal{_currentZoom, _currentZoom, _currentZoom};
        scale = scale + (goal - scale) * t;
    }
}

void PinchZoomScrollView::OnPinchStart() {
    if (!ZoomAllowed()) return;
    engine::SceneObject* c = content.Get();
    if (!c || Input::touchCount() < 2) return;
    const Vector2 p0 = Input::GetTouch(0).position;
    const Vector2 p1 = Input::GetTouch(1).position;
    // Local distances shrink as the content grows; multiplying by the scale cancels that, so the
    // easing scale does not disturb the ratio taken in OnPinch.
    _startPinchDist = Distance(p0, p1) * c->transform().localScale.x;
    _startPinchZoom = _currentZoom;
    _startPinchScreenPosition = (p0 + p1) / 2;
    RepivotAt(_startPinchScreenPosition);
    blockPan = true;
}

void PinchZoomScrollView::OnPinch() {
    if (!ZoomAllowed()) return;
    engine::SceneObject* c = content.Get();
    if (!c || Input::touchCount() < 2) return;
    // Fingers that began on one spot give no ratio to follow; the zoom stays until the next pinch.
    if (!(_startPinchDist > 0) || !std::isfinite(_startPinchDist)) return;
    const float d = Distance(Input::GetTouch(0).position, Input::GetTouch(1).position);
    // With a start zoom of 2, fingers twice as far apart as at the start give 4, before clamping.
    const float zoom = _startPinchZoom * (d * c->transform().localScale.x / _startPinchDist);
    if (std::isfinite(zoom)) _currentZoom = ClampZoom(zoom);
}

void PinchZoomScrollView::RepivotAt(Vector2 screenPoint) {
    engine::SceneObject* c = content.Get();
    if (!c) return;
    engine::RectTransform& rt = c->transform();
    auto local = rt.ScreenPointToLocalPoint(screenPoint);
    if (!local) return;
    _startPinchCenterPosition = *local;
    const Vector2 size = rt.rect().Size();
    if (size.x == 0 || size.y == 0) return;
    const Vector2 pivot = rt.pivot;
    // Local points are measured from the pivot, so pivot times size shifts them to the rectangle's
    // corner: pivot 0.5, width 200 and local x 50 give 150 / 200 = 0.75.
    SetPivot(&rt, {(pivot.x * size.x + local->x) / size.x, (pivot.y * size.y + local->y) / size.y});
}

void PinchZoomScrollView::SetPivot(engine::RectTransform* rectangle, Vector2 pivot) {
    if (!rectangle) return;
    const Vector2 size = rectangle->rect().Size();
    const Vector2 d = rectangle->pivot - pivot;
    // Moving the pivot from 0.5 to 0.75 on a width of 200 at scale 1 makes the offset -50;
    // subtracting it below moves the position by +50, which cancels the shift.
    const Vector3 offset = Vector3{size.x * d.x, size.y * d.y, 0} * rectangle->localScale.x;
    // The position before the pivot moves: with stretched anchors the pivot also shifts the anchor point.
    const Vector3 position = rectangle->localPosition();
    rectangle->pivot = pivot;
    rectangle->SetLocalPosition(position - offset);
}

float PinchZoomScrollView::Distance(Vector2 pos1, Vector2 pos2) const {
    engine::SceneObject* c = content.Get();
    if (!c) return 0;
    auto a = c->transform().ScreenPointToLocalPoint(pos1);
    auto b = c->transform().ScreenPointToLocalPoint(pos2);
    if (!a || !b) return 0;
    return Vector2::Distance(*a, *b);
}

void PinchZoomScrollView::SetContentAnchoredPosition(Vector2 position) {
    if (_isPinching || blockPan) return;
    ui::ScrollView::SetContentAnchoredPosition(position);
}

float PinchZoomScrollView::ClampZoom(float zoom) const { return engine::Clamp(zoom, _minZoom, _maxZoom); }

}  // namespace arcon::editor
