/*
 * Polls the Escape key in the frame update and, when it goes down, requests the quit before
 * logging it.
 */
#include "editor/exit_app.h"

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/input/input.h"

namespace arcon::editor {

void ExitApp::Update() {
    if (!input::Input::GetKeyDown(input::KeyCode::Escape)) return;
    engine::Application::Quit();
    engine::DebugLog::Log("Quit app");
}

}  // namespace arcon::editor
