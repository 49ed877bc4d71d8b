#include <filesystem>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/commands.h"
#include "app/studio_demo_screen.h"
#include "platform/fs/file_system.h"
#include "platform/sdl/input_script.h"
#include "platform/sdl/sdl_driver.h"

namespace arcon::app {

namespace {

struct StudioOptions {
    std::string script;
    std::string screenshot;
    std::string gallery;
    int width = 540;
    int height = 960;
};

// Frames shown before the screenshot of a run without a script, so that set-ups and first layouts are done.
constexpr int kFramesBeforeScreenshot = 30;

[[noreturn]] void Fail(const std::string& message) {
    fmt::print(stderr, "arcon studio: {}\n", message);
    ExitWith(kExitFailure);
}

void Studio(const StudioOptions& o) {
    std::unique_ptr<sdl::ScriptPlayer> player;
    if (!o.script.empty()) {
        auto text = fs::ReadText(o.script);
        if (!text) Fail(fmt::format("{}: {}", o.script, text.error().message));
        auto commands = sdl::ParseScript(*text);
        if (!commands) Fail(fmt::format("{}: {}", o.script, commands.error().message));
        player = std::make_unique<sdl::ScriptPlayer>(std::move(*commands));
    }

    sdl::SdlDriverOptions options;
    options.width = o.width;
    options.height = o.height;
    if (!o.gallery.empty()) options.galleryFolder = o.gallery;
    auto created = sdl::SdlDriver::Create(options);
    if (!created) Fail(created.error().message);
    sdl::SdlDriver& driver = **created;
    BuildStudioDemoScreen(driver.canvas());

    Result<void> ran;
    if (player) {
        ran = driver.Run(player.get());
    } else if (!o.screenshot.empty()) {
        for (int i = 0; i < kFramesBeforeScreenshot && !driver.engine().quitRequested(); ++i)
            driver.RunFrame();
    } else {
        ran = driver.Run();
    }
    if (ran && !o.screenshot.empty()) ran = driver.TakeScreenshot(o.screenshot);
    if (!ran) Fail(ran.error().message);
}

}  // namespace

void RegisterStudioCommand(CLI::App& app) {
    auto options = std::make_shared<StudioOptions>();
    CLI::App* cmd = app.add_subcommand("studio", "The desktop constructor window");
    cmd->add_option("--script", options->script,
                    "Replay a script of clicks, drags, keys and waits, then exit")
        ->check(CLI::ExistingFile);
    cmd->add_option("--screenshot", options->screenshot, "Save the last frame as a PNG file, then exit");
    cmd->add_option("--gallery", options->gallery,
                    "The gallery folder (default: ARCON_GALLERY or ~/Pictures)");
    cmd->add_option("--width", options->width, "Window width in screen points")->check(CLI::Range(64, 8192));
    cmd->add_option("--height", options->height, "Window height in screen points")
        ->check(CLI::Range(64, 8192));
    cmd->callback([options] { Studio(*options); });
}

}  // namespace arcon::app
