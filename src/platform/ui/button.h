#pragma once

#include "platform/ui/binding.h"
#include "platform/ui/selectable.h"

namespace arcon::ui {

// A push button: a click on it, while it is interactable, calls its onClick binding.
class Button : public Selectable, public IPointerClickHandler {
public:
    Binding<> onClick;

    // What a click does: calls onClick when the button is interactable; returns whether it did.
    bool Press();

    void OnPointerClick(const PointerEventData& eventData) override;
};

}  // namespace arcon::ui
