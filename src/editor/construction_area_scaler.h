#pragma once

#include "platform/engine/component.h"

namespace arcon::editor {

// Keeps the object it sits on (the construction area) from shrinking below a fixed scale.
class ConstructionAreaScaler : public engine::Component {
public:
    static constexpr float kMinScale = 0.52f;

protected:
    void Update() override;
};

}  // namespace arcon::editor
