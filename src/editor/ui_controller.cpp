#include "editor/ui_controller.h"

#include "platform/engine/debug_log.h"

namespace arcon::editor {

void UiController::TurnEverythingOff() {
    for (const auto* ref : {&TargetImage, &SingleImage, &SlideShow, &Video, &Links, &theathreLink,
                            &ticketLink, &Text, &sound}) {
        // A reference the layout left unset is reported and skipped, so the other panels still go.
        if (engine::SceneObject* o = ref->Get()) {
            o->SetActive(false);
        } else {
            engine::LogProgrammerError("A panel reference of the UI controller is not set.", __FILE__,
                                       __LINE__);
        }
    }
}

void UiController::LogIn() {}

}  // namespace arcon::editor
