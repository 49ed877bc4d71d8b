#pragma once

#include "platform/ui/pointer_event_data.h"

namespace arcon::ui {

// Components take pointer events by inheriting these interfaces next to engine::Component. Every active,
// enabled component of the receiving object that implements an interface gets its event.

// Marks a component whose object the pointer hit test considers (image displays, labels, controls).
class IPointerTarget {
public:
    virtual ~IPointerTarget() = default;
    virtual bool AcceptsPointer() const = 0;
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& eventData) = 0;
};

class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& eventData) = 0;
};

class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& eventData) = 0;
};

class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(const PointerEventData& eventData) = 0;
};

class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(const PointerEventData& eventData) = 0;
};

class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(const PointerEventData& eventData) = 0;
};

class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(const PointerEventData& eventData) = 0;
};

}  // namespace arcon::ui
