#pragma once

#include "platform/engine/component.h"

namespace arcon::elements {

// Marks a text element; it has no state and no behaviour.
class ContentText : public engine::Component {
protected:
    void Setup() override {}
    void Update() override {}
};

}  // namespace arcon::elements
