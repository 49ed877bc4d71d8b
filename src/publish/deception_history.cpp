/*
 * Flips each panel's own active flag; a handle that yields null skips only that panel.
 */
#include "publish/deception_history.h"

namespace arcon::publish {

void DeceptionHistory::Deception() {
    if (engine::SceneObject* h = history.Get()) h->SetActive(!h->activeSelf());
    if (engine::SceneObject* p = panel.Get()) p->SetActive(!p->activeSelf());
}

}  // namespace arcon::publish
