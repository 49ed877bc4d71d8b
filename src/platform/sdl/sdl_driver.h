#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>

#include "base/error.h"
#include "platform/engine/engine.h"
#include "platform/sdl/input_script.h"
#include "platform/sdl/sdl_handles.h"

namespace arcon::sdl {

class SceneRenderer;
class SdlGalleryPicker;
class TextRenderer;
class TextureCache;
class VideoPlayback;

struct SdlDriverOptions {
    // The window in screen points; on a high-density display the drawable, and so the engine's screen,
    // has more pixels.
    int width = 540;
    int height = 960;
    std::string title = "arcon studio";
    std::filesystem::path galleryFolder;
    std::string fontPath;
};

// The desktop driver: a resizable window with a renderer, the engine whose screen follows the window's
// drawable size, an overlay canvas over it, a frame loop at the display's rate, the mouse, touch, wheel
// and keyboard fed into input::Input, text entry into the focused input field, the gallery browser, video
// playback and screenshots. One driver at a time; it owns the SDL subsystems it starts.
class SdlDriver : public ScriptHost {
public:
    static Result<std::unique_ptr<SdlDriver>> Create(const SdlDriverOptions& options = {});
    ~SdlDriver() override;
    SdlDriver(const SdlDriver&) = delete;
    SdlDriver& operator=(const SdlDriver&) = delete;

    engine::Engine& engine() { return *engine_; }
    // The overlay canvas: a root object covering the screen, pivot at its centre.
    engine::SceneObject& canvas() { return *canvas_; }
    SdlGalleryPicker& gallery() { return *gallery_; }

    // Runs frames until the window is closed or a quit is requested; with a script, replays it and ends
    // when it ends. An error when the script failed or a screenshot could not be written.
    Result<void> Run(ScriptPlayer* script = nullptr);
    // One frame: window events, the script's part, the engine step, video, drawing and presenting.
    void RunFrame(ScriptPlayer* script = nullptr);
    // Saves the next drawn frame as a PNG file.
    void RequestScreenshot(std::filesystem::path path) { screenshots_.push_back(std::move(path)); }
    // Runs one frame and saves it as a PNG file.
    Result<void> TakeScreenshot(std::filesystem::path path);
    int frameRate() const { return frameRate_; }
    void SetTitle(const std::string& title);

    // Told of every shortcut chord: a key with Ctrl, a function key, and Delete or an arrow key while no
    // text input has the focus. True when it took the chord; the key then goes nowhere else.
    std::function<bool(const KeyChord&)> onShortcut;
    // Told of a file dropped onto the window, with the point it was dropped at in engine coordinates.
    std::function<void(const std::filesystem::path&, engine::Vector2)> onDrop;
    // Asked when the window is to close; false keeps it open (the app may close it later with Quit).
    std::function<bool()> onCloseRequest;

    // ScriptHost: what the script player acts on (points in output pixels, y down).
    std::optional<engine::Vector2> ObjectCenter(const std::string& name) override;
    std::optional<engine::Vector2> GalleryItemCenter(const std::string& fileName) override;
    std::optional<engine::Vector2> GalleryCancelCenter() override;
    bool TextShown(const std::string& text) override;
    bool ObjectIs(const std::string& name, const std::string& state) override;
    void PointerDown(int finger, engine::Vector2 p) override;
    void PointerMove(int finger, engine::Vector2 p) override;
    void PointerUp(int finger, engine::Vector2 p) override;
    void Wheel(float notches) override;
    void KeyDown(input::KeyCode key) override;
    void KeyUp(input::KeyCode key) override;
    void Text(const std::string& utf8) override;
    void Paste(const std::string& utf8) override;
    void Shortcut(const KeyChord& chord) override;
    void Drop(const std::string& path, engine::Vector2 p) override;
    engine::Vector2 OutputSize() override;
    void Resize(int width, int height) override;
    std::optional<engine::Rect> ObjectBounds(const std::string& name) override;
    Result<void> Screenshot(const std::string& path) override;
    void Quit() override;

private:
    SdlDriver() = default;
    void PollEvents();
    void HandleEvent(const SDL_Event& e);
    void FollowDrawableSize();
    void Draw();
    void WriteScreenshots();
    void PasteClipboard();
    bool OfferShortcut(const KeyChord& chord);
    void RequestClose();
    void UpdateTextInput();
    engine::Vector2 ToEngine(engine::Vector2 output) const;
    // The object at a script's name, "Parent/Child/...", found from the first active object with the first
    // name; none when there is none.
    engine::SceneObject* FindNamed(const std::string& name) const;
    engine::Vector2 WindowToOutput(float x, float y) const;
    int FingerSlot(SDL_FingerID id);

    bool sdlStarted_ = false;
    bool networkThread_ = false;
    bool ttfStarted_ = false;
    WindowPtr window_;
    RendererPtr renderer_;
    std::unique_ptr<engine::Engine> engine_;
    engine::SceneObject* canvas_ = nullptr;
    std::unique_ptr<TextureCache> textures_;
    std::unique_ptr<TextRenderer> text_;
    std::unique_ptr<VideoPlayback> video_;
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<SdlGalleryPicker> gallery_;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    int frameRate_ = 60;
    Uint64 lastTicks_ = 0;
    double lastDelta_ = 0;
    bool closed_ = false;
    bool textInputOn_ = false;
    std::map<SDL_FingerID, int> fingers_;
    // Pointers whose press went to the gallery browser: their moves and release go there too.
    std::set<int> galleryPointers_;
    std::vector<std::filesystem::path> screenshots_;
    std::optional<Error> failure_;
};

}  // namespace arcon::sdl
