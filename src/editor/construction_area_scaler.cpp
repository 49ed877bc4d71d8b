/*
 * Resets both axes to kMinScale once either falls below it: 0.4 by 0.9 becomes 0.52 by 0.52.
 */
#include "editor/construction_area_scaler.h"

#include "platform/engine/rect_transform.h"

namespace arcon::editor {

void ConstructionAreaScaler::Update() {
    engine::Vector3& scale = transform().localScale;
    if (scale.x < kMinScale || scale.y < kMinScale) scale = {kMinScale, kMinScale, 1};
}

}  // namespace arcon::editor
