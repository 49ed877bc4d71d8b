#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/debug_log.h"
#include "platform/engine/scene_object.h"
#include "platform/headless/headless_driver.h"
#include "platform/ui/event_system.h"
#include "support/log_capture.h"

namespace arcon::ui::testing {

using LogCapture = test_support::LogCapture;

// An object centred on a screen point with the given size.
inline engine::SceneObject* Box(engine::SceneObject* parent, const char* name, engine::Vector2 center,
                                engine::Vector2 size) {
    engine::SceneObject* o = parent->CreateChild(name);
    o->transform().sizeDelta = size;
    o->transform().SetPosition({center.x, center.y, 0});
    return o;
}

// A headless screen with an event system.
class ScreenTest : public ::testing::Test {
protected:
    std::vector<std::string> events;  // outlives the driver: components may record into it
    headless::HeadlessDriver driver;
    headless::ScriptedInput& script = driver.input();
    EventSystem* eventSystem =
        driver.engine().CreateObject(EventSystem::kObjectName)->AddComponent<EventSystem>();
    LogCapture log;
};

}  // namespace arcon::ui::testing
