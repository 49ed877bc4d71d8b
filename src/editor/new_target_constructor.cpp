/*
 * Passes the main target image to the shared picture manager, which fills it from the gallery;
 * without a manager the request ends in an error report.
 */
#include "editor/new_target_constructor.h"

#include "media/new_image_manager.h"
#include "platform/engine/debug_log.h"

namespace arcon::editor {

void NewTargetConstructor::GetNewTargetImageSprite() {
    media::NewImageManager* manager = media::NewImageManager::instance.Get();
    ARCON_FAIL_COND(manager == nullptr, "No picture manager to pick the target picture with.");
    (void)manager->GetAndApplySpriteFromGallery(mainTarget);
}

}  // namespace arcon::editor
