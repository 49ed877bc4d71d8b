/*
 * Steps an engine by frame count, by condition or by game time, with a hook set up in the
 * constructor that feeds scripted input into each frame.
 */
#include "platform/headless/headless_driver.h"

#include <cmath>

#include "platform/input/input.h"

namespace arcon::headless {

HeadlessDriver::HeadlessDriver(int width, int height) : engine_(width, height) {
    canvas_ = engine_.CreateObject("Canvas");
    auto& t = canvas_->transform();
    t.pivot = {0.5f, 0.5f};
    t.sizeDelta = {static_cast<float>(width), static_cast<float>(height)};
    t.anchoredPosition = {width / 2.0f, height / 2.0f};
    // The frame's input is in place before any later input-phase hook (the event system's) runs.
    input::Input::Reset();
    engine_.AddFrameHook(engine::FramePhase::Input, [this] {
        // Delivery only fills the queue and BeginFrame drains it; swapped, scripted input would
        // show up a frame late.
        input_.DeliverNextFrame();
        input::Input::BeginFrame();
    });
}

void HeadlessDriver::RunFrames(int count) {
    for (int i = 0; i < count && !engine_.quitRequested(); ++i) RunFrame();
}

bool HeadlessDriver::RunUntil(const std::function<bool()>& condition, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (engine_.quitRequested()) return condition();
        RunFrame();
        if (condition()) return true;
    }
    return false;
}

void HeadlessDriver::RunSeconds(double seconds) {
    double scale = engine_.timeScale();
    double step = frameSeconds_ * (scale > 0 ? scale : 1);
    // The small subtraction keeps rounding noise from adding a frame: one second at 1/60 is 60
    // frames, and at time scale 2 it is 30.
    int frames = static_cast<int>(std::ceil(seconds / step - 1e-9));
    RunFrames(frames);
}

}  // namespace arcon::headless
