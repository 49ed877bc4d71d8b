/*
 * Runs the studio window: settles which services to publish to, builds the screens in an SDL
 * window, draws frames until the run ends and takes a screenshot if one is asked for. Whatever is
 * not configured is served by embedded services started here. The driver and the screens live in
 * an inner block, so they are gone before those services are stopped. An error of the run itself
 * is kept in `ran` and reported after that shut-down, while a failure during set-up leaves at once
 * through Fail.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/studio_constructor.h"
#include "app/studio_demo_screen.h"
#include "app/studio_screen.h"
#include "app/studio_shell.h"
#include "app/studio_state.h"
#include "app/window_commands.h"
#include "layouts/admin_tool_screen.h"
#include "layouts/pick_recorder.h"
#include "layouts/second_generation_screen.h"
#include "local_services/local_services.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/net/http_client.h"
#include "platform/sdl/input_script.h"
#include "platform/sdl/sdl_driver.h"
#include "platform/settings/settings.h"
#include "publish/publish_settings.h"
#include "publish/status_line.h"
#include "server/sample_audio_uploader.h"

namespace arcon::app {

namespace {

// Frames shown before the screenshot of a run without a script, so that set-ups and first layouts are done.
constexpr int kFramesBeforeScreenshot = 30;

[[noreturn]] void Fail(const std::string& message) {
    fmt::print(stderr, "arcon studio: {}\n", message);
    ExitWith(kExitFailure);
}

// The configured services, or the embedded local ones for whatever is not configured; `local` keeps those
// running.
publish::PublishSettings Services(const StudioOptions& o,
                                  std::unique_ptr<local_services::LocalServices>& local,
                                  settings::Settings& loadedSettings) {
    auto loaded = LoadCommandSettings(o.configFile);
    if (!loaded) Fail(loaded.error().message);
    // Handed out through the parameter because the caller needs the same settings again, for the
    // data folder and the admin tool.
    loadedSettings = *loaded;
    const settings::Settings& s = loadedSettings;
    // The two sides agree when both keys are set or both are missing. A mismatch is half a pair,
    // and it stops the command before a service is started.
    if (s.HasVwsKeys() != !s.vwsSecretKey.empty()) {
        Fail("ARCON_VWS_ACCESS_KEY and ARCON_VWS_SECRET_KEY are set together or not at all");
    }
    publish::PublishSettings target = ConfiguredServices(s);
    // Decided for each part separately: with keys set but no content address, only the content
    // server is embedded.
    const EmbeddedParts embedded{.vws = !s.HasVwsKeys(), .content = s.contentUrl.empty()};
    if (embedded.vws || embedded.content) {
        // Looked up only when something is embedded, so a fully configured run does not touch the
        // choice of folder here.
        const std::string dataDir = DataFolder(o.dataDir, s);
        auto started = StartEmbeddedServices(dataDir);
        if (!started) Fail("the embedded local services did not start: " + started.error().message);
        // The caller owns the services from here on. They have to outlive this function because
        // `target` now carries their addresses.
        local = std::move(*started);
        UseEmbeddedServices(target, *local, embedded);
        fmt::print(stderr,
                   "arcon studio: using the embedded local services (VWS {}, content {}, data in {})\n",
                   target.vwsUrl, target.contentUrl, dataDir);
    }
    ApplyNetworkBounds(s);
    return target;
}

// A window needs a display server; without one SDL may wait for it rather than fail.
bool HasDisplay() {
    // A variable that is set but empty counts as missing.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    // With "offscreen" the answer is yes even without a display. "x11" and "wayland" go on to the
    // test of the two variables, because they do need a server.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0' && std::string(driver) != "x11" &&
        std::string(driver) != "wayland")
        return true;  // offscreen, kmsdrm ...: SDL's own choice, which fails fast when it cannot work
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void Studio(const StudioOptions& o) {
    // Comes first, so that without a display no service is started and no file is read.
    if (!HasDisplay())
        Fail(
            "no display: DISPLAY and WAYLAND_DISPLAY are not set; run it in a desktop session (or under "
            "xvfb-run)");
    CommandLogSink sink(CommandLogSink::Verbose(o.verbose));
    // Every status-line text with the seconds since the start, as arcon publish prints them, and the
    // frames the window has drawn by then (how smoothly it kept drawing meanwhile).
    const auto started = std::chrono::steady_clock::now();
    // Null until the driver exists and again once it goes; status lines printed in those times
    // show 0 frames. The listener holds a reference to this variable, so it must be removed before
    // the variable ends.
    const engine::Engine* framesOf = nullptr;
    const int statusPrinter =
        o.printStatus ? publish::StatusLine::listeners().Add([started, &framesOf](const std::string& text) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            fmt::print("{:7.2f}s  {:7}f  {}\n", elapsed.count(), framesOf ? framesOf->frameCount() : 0, text);
            // Flushed line by line, so that a program reading the output sees each text when it
            // appears.
            std::fflush(stdout);
        })
                      : 0;
    // Takes the listener off on leaving the function. It is declared after `framesOf` and so
    // destroyed before it; an id of 0 means that none was added.
    struct StatusPrinter {
        int id;
        ~StatusPrinter() {
            if (id != 0) publish::StatusLine::listeners().Remove(id);
        }
    } printer{statusPrinter};
    std::unique_ptr<sdl::ScriptPlayer> player;
    // Read and parsed before the services and the window are started, so a mistake in the script
    // is reported at once.
    if (!o.script.empty()) {
        auto text = fs::ReadText(o.script);
        if (!text) Fail(fmt::format("{}: {}", o.script, text.error().message));
        auto commands = sdl::ParseScript(*text);
        if (!commands) Fail(fmt::format("{}: {}", o.script, commands.error().message));
        player = std::make_unique<sdl::ScriptPlayer>(std::move(*commands));
    }

    // Declared outside the block below, so that the services outlast the window and the screens
    // that talk to them.
    std::unique_ptr<local_services::LocalServices> local;
    // Starts out as success. A run that only draws frames for a screenshot never assigns it before
    // the screenshot is taken.
    Result<void> ran;
    {
        publish::PublishSettings target;
        settings::Settings loadedSettings;
        // The demo screen needs no services: no configuration is read for it and `local` stays
        // null.
        if (o.screen != "demo") target = Services(o, local, loadedSettings);
        sdl::SdlDriverOptions options;
        options.width = o.width;
        options.height = o.height;
        const std::filesystem::path stateFile = StudioState::DefaultFile();
        StudioState state = StudioState::Load(stateFile);
        // --gallery wins, then ARCON_GALLERY, then the folder remembered from an earlier session.
        // When the variable is set neither branch below assigns a folder, so the remembered one
        // does not override it.
        const bool galleryChosen = !o.gallery.empty() || std::getenv("ARCON_GALLERY") != nullptr;
        if (!o.gallery.empty())
            options.galleryFolder = o.gallery;
        else if (!galleryChosen && !state.galleryFolder.empty())
            options.galleryFolder = state.galleryFolder;
        auto created = sdl::SdlDriver::Create(options);
        if (!created) Fail(created.error().message + ": check that a display server is running");
        sdl::SdlDriver& driver = **created;
        framesOf = &driver.engine();
        if (o.printStatus) fmt::print("display rate: {} frames per second\n", driver.frameRate());
        // Destroyed before the driver, being declared after it. A status text sent while the
        // driver is torn down then finds null instead of an engine that is going away.
        struct ForgetFrames {
            const engine::Engine*& framesOf;
            ~ForgetFrames() { framesOf = nullptr; }
        } forget{framesOf};
        // Notes which file each pick came from, for saving the construction.
        layouts::PickRecorder recorder;
        if (o.screen == "demo") {
            BuildStudioDemoScreen(driver.canvas());
        } else {
            auto* shell = driver.canvas().CreateChild("Shell")->AddComponent<StudioShell>();
            // The state is given away here; its gallery folder had to be read before this.
            shell->Build(driver.canvas(), driver, std::move(state), stateFile);
            engine::SceneObject& area = shell->screenArea();
            // A child anchored to the opposite corners of the area with no size difference, so
            // that it covers the area whatever its size.
            auto holder = [&](const char* name) {
                engine::SceneObject* h = area.CreateChild(name);
                auto& t = h->transform();
                t.anchorMin = {0, 0};
                t.anchorMax = {1, 1};
                t.sizeDelta = {0, 0};
                return h;
            };
            engine::SceneObject* constructorHolder = holder("ConstructorTab");
            engine::SceneObject* secondHolder = holder("SecondTab");
            engine::SceneObject* adminHolder = holder("AdminTab");

            auto* studio = constructorHolder->CreateChild("Studio")->AddComponent<StudioConstructor>();
            studio->Start(*constructorHolder, target);
            layouts::SecondGenerationScreen second =
                layouts::SecondGenerationScreen::Build(FittedScreenParent(*secondHolder), target);
            LayOutSecondGenerationWide(second);
            // The VWS tool keeps its record and statistics in the data folder.
            fs::SetDataFolder(fs::Path(DataFolder(o.dataDir, loadedSettings)));
            layouts::AdminToolScreen admin =
                layouts::AdminToolScreen::Build(FittedScreenParent(*adminHolder), loadedSettings,
                                                {target.vwsUrl, target.accessKey, target.secretKey});
            LayOutAdminWide(admin);
            // The sample upload goes to the content server the publish uses, embedded or configured.
            if (server::SampleAudioUploader* uploader = admin.soundUploader.Get()) {
                // An address that is refused is only logged: the window still opens and the other
                // tools work.
                if (auto set = uploader->SetServerAddress(target.contentUrl); !set)
                    engine::DebugLog::Log("Content file upload: " + set.error().message);
                uploader->SetCredentials(target.contentLogin, target.contentPassword);
            }
            shell->SetScreens({constructorHolder, secondHolder, adminHolder},
                              engine::Handle<StudioConstructor>(studio), second, admin);
            // A name other than "second" or "admin" leads to the constructor; "demo" has been
            // dealt with above.
            shell->Show(o.screen == "second"  ? StudioShell::Tab::Second
                        : o.screen == "admin" ? StudioShell::Tab::Admin
                                              : StudioShell::Tab::Constructor);
            if (!o.open.empty()) {
                const std::string status = studio->Open(o.open);
                // Open returns a text in either case. If loading has not begun by now, the text is
                // the reason for the refusal and is printed as well.
                if (!studio->opening()) fmt::print(stderr, "arcon studio: {}\n", status);
            }
        }

        // A script decides the length of the run even when a screenshot is wanted too; the picture
        // then shows the state after its last command. A screenshot alone gets a fixed number of
        // frames, and without either the window runs until it is closed.
        if (player) {
            ran = driver.Run(player.get());
        } else if (!o.screenshot.empty()) {
            for (int i = 0; i < kFramesBeforeScreenshot && !driver.engine().quitRequested(); ++i)
                driver.RunFrame();
        } else {
            ran = driver.Run();
        }
        // Taken inside the block, while the driver still exists, and skipped after a failed run so
        // that the first error is the one reported.
        if (ran && !o.screenshot.empty()) ran = driver.TakeScreenshot(o.screenshot);
    }
    if (local) {
        // As after `arcon publish`: the embedded servers would otherwise serve the client's idle keep-alive
        // connections until they time out, and closing the window would wait for that.
        net::HttpClient::Shared().CloseIdleConnections();
        local->Stop();
    }
    // Left to the end because Fail ends the process, and the embedded services are to be stopped
    // before that.
    if (!ran) Fail(ran.error().message);
}

}  // namespace

void RegisterStudioCommand(CLI::App& app) { AddStudioCommand(app, Studio); }

}  // namespace arcon::app
