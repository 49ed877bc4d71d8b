#pragma once

#include <functional>

#include "platform/engine/engine.h"
#include "platform/headless/scripted_input.h"

namespace arcon::headless {

// Runs the engine without a window: a screen of a given size, an overlay canvas over it, frames of a fixed
// duration, and clocks that tests move on at will. Scripted input joins through engine frame hooks.
class HeadlessDriver {
public:
    static constexpr int kDefaultWidth = 1080;
    static constexpr int kDefaultHeight = 1920;
    static constexpr double kDefaultFrameSeconds = 1.0 / 60.0;

    explicit HeadlessDriver(int width = kDefaultWidth, int height = kDefaultHeight);

    engine::Engine& engine() { return engine_; }
    // The overlay canvas: a root object covering the screen, pivot at its centre.
    engine::SceneObject& canvas() { return *canvas_; }
    // Scripted touches, pointer, wheel and keys, delivered to input::Input at the start of each frame.
    ScriptedInput& input() { return input_; }

    double frameSeconds() const { return frameSeconds_; }
    void SetFrameSeconds(double seconds) { frameSeconds_ = seconds; }

    void RunFrame() { engine_.Step(frameSeconds_); }
    void RunFrames(int count);
    // Runs frames until the condition holds (checked after each frame) or maxFrames have run, or a quit was
    // requested. Returns whether the condition held.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 100000);
    // Runs frames until the given game seconds have passed.
    void RunSeconds(double seconds);
    // Moves the wall clock on without a frame.
    void AdvanceRealtime(double seconds) { engine_.AdvanceRealtime(seconds); }

private:
    engine::Engine engine_;
    engine::SceneObject* canvas_;
    ScriptedInput input_;
    double frameSeconds_ = kDefaultFrameSeconds;
};

}  // namespace arcon::headless
