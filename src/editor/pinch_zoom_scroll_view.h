#pragma once

#include "platform/engine/math.h"
#include "platform/engine/rect_transform.h"
#include "platform/ui/scroll_view.h"

namespace arcon::editor {

// A scroll view that also zooms its content: a two-finger pinch about the point between the fingers, the
// mouse wheel about the pointer. Zoom is a uniform local scale of the content that eases towards
// _currentZoom. While a pinch runs, and afterwards until every finger is lifted, drags do not pan. The
// field names are the ones the screen layouts set.
class PinchZoomScrollView : public ui::ScrollView {
public:
    float _minZoom = 0.1f;
    float _maxZoom = 10.0f;
    // Per second.
    float _zoomLerpSpeed = 10.0f;
    // The zoom the content's scale moves towards.
    float _currentZoom = 1.0f;
    bool _isPinching = false;
    // Finger distance at pinch start in content-local units, times the content's x scale then.
    float _startPinchDist = 0;
    float _startPinchZoom = 0;
    // The zoom centre in the content's local coordinates.
    engine::Vector2 _startPinchCenterPosition;
    // The zoom centre in screen pixels.
    engine::Vector2 _startPinchScreenPosition;
    float _mouseWheelSensitivity = 1.0f;
    // Panning waits until all fingers are lifted.
    bool blockPan = false;

    void OnPinchStart();
    void OnPinch();
    // Moves the rectangle's pivot (normalised) without moving the rectangle on screen; none: nothing.
    static void SetPivot(engine::RectTransform* rectangle, engine::Vector2 pivot);
    // The distance between two screen points in the content's local coordinates.
    float Distance(engine::Vector2 pos1, engine::Vector2 pos2) const;

protected:
    void OnCreate() override;
    void Update() override;
    // Pans only while no pinch holds the content.
    void SetContentAnchoredPosition(engine::Vector2 position) override;

    // Whether pinches and the wheel may zoom now.
    virtual bool ZoomAllowed() const { return true; }
    // The pinch, wheel and animation steps of a frame.
    void ZoomStep();

private:
    void RepivotAt(engine::Vector2 screenPoint);
    float ClampZoom(float zoom) const;
};

}  // namespace arcon::editor
