#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/engine/scene_object.h"
#include "platform/headless/headless_driver.h"
#include "platform/ui/event_system.h"
#include "platform/ui/image.h"
#include "support/log_capture.h"

namespace arcon::elements::testing {

using LogCapture = test_support::LogCapture;

// A headless construction screen with an event system. Frames last a quarter second, so that fade
// counters add up exactly in 32-bit floats.
class ScreenTest : public ::testing::Test {
protected:
    static constexpr double kFrame = 0.25;

    ScreenTest() { driver.SetFrameSeconds(kFrame); }

    // An object on the canvas centred on a screen point, with an image display so the pointer hits it.
    engine::SceneObject* Element(const char* name, engine::Vector2 center,
                                 engine::Vector2 size = {200, 200}) {
        engine::SceneObject* o = driver.canvas().CreateChild(name);
        o->transform().sizeDelta = size;
        o->transform().SetPosition({center.x, center.y, 0});
        o->AddComponent<ui::Image>();
        return o;
    }
    // A highlight object, shown or hidden.
    engine::SceneObject* Highlight(const char* name, bool active) {
        engine::SceneObject* o = driver.canvas().CreateChild(name);
        o->SetActive(active);
        return o;
    }

    LogCapture log;  // declared before the driver: it outlives the engine
    headless::HeadlessDriver driver;
    headless::ScriptedInput& script = driver.input();
    ui::EventSystem* eventSystem =
        driver.engine().CreateObject(ui::EventSystem::kObjectName)->AddComponent<ui::EventSystem>();
};

}  // namespace arcon::elements::testing
