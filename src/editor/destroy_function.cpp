/*
 * Hands the owning scene object to the engine for destruction.
 */
#include "editor/destroy_function.h"

#include "platform/engine/engine.h"

namespace arcon::editor {

void DestroyFunction::DestroyObject() { engine().Destroy(&gameObject()); }

}  // namespace arcon::editor
