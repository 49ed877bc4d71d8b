#pragma once

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/binding.h"
#include "platform/ui/pointer_handlers.h"

namespace arcon::ui {

enum class MovementType {
    Unrestricted,  // the content may leave the viewport
    Elastic,       // it may be pulled past the edges and springs back
    Clamped,       // it stays within the edges
};

// A scroll view: a viewport showing part of a content object, which dragging and the wheel move. The content
// is a child of the viewport (or of the view's own object when no viewport is set). Every move of the
// content by a drag, the wheel or the spring-back goes through SetContentAnchoredPosition(), which a
// subclass may replace (to hold the content still during a pinch, say).
class ScrollView : public engine::Component,
                   public IPointerTarget,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    engine::Handle<engine::SceneObject> content;
    // None: the view's own object.
    engine::Handle<engine::SceneObject> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    // Seconds the spring-back of an elastic view takes, roughly.
    float elasticity = 0.1f;
    // Off: the content stops as soon as the drag ends.
    bool inertia = false;
    // Fraction of the speed kept after one second of coasting.
    float decelerationRate = 0.135f;
    // Content pixels per wheel notch.
    float scrollSensitivity = 1.0f;
    Binding<engine::Vector2> onValueChanged;

    // Where the viewport lies over the content, per axis: 0 left/bottom edges together, 1 right/top.
    engine::Vector2 normalizedPosition() const;
    void SetNormalizedPosition(engine::Vector2 position);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(0, value); }
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(1, value); }

    engine::Vector2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = {}; }
    bool isDragging() const { return dragging_; }

    bool AcceptsPointer() const override { return true; }
    void OnBeginDrag(const PointerEventData& eventData) override;
    void OnDrag(const PointerEventData& eventData) override;
    void OnEndDrag(const PointerEventData& eventData) override;
    void OnScroll(const PointerEventData& eventData) override;

protected:
    // Register and remove the per-frame movement step; a subclass that replaces them calls these.
    void OnCreate() override;
    void OnDestroyed() override;
    // The content-move step: applies a new anchored position to the content, on the enabled axes.
    virtual void SetContentAnchoredPosition(engine::Vector2 position);
    // Spring-back, coasting and clamping; runs every frame after the per-frame steps.
    virtual void LateUpdate();

    engine::SceneObject* viewObject() const;

private:
    struct Bounds {
        engine::Vector2 min;
        engine::Vector2 max;
        engine::Vector2 Size() const { return max - min; }
    };
    Bounds ViewBounds() const;
    Bounds ContentBounds() const;
    engine::Vector2 CalculateOffset(engine::Vector2 delta) const;
    void SetNormalizedPosition(int axis, float value);
    void NotifyIfMoved();

    int hookId_ = 0;
    bool dragging_ = false;
    engine::Vector2 pointerStartLocal_;
    engine::Vector2 contentStartPosition_;
    engine::Vector2 velocity_;
    engine::Vector2 previousPosition_;
    engine::Vector2 lastNotified_{-1, -1};
};

}  // namespace arcon::ui
