/*
 * Runs the window's frame loop and turns SDL events into engine input, drawing and saved pictures.
 * Window events and scripted actions mostly meet in the same pointer, key, wheel, text and drop
 * methods, which send each action either to the open gallery browser or to the static input queue.
 * Positions come in as output pixels with y down and are flipped to y up just before they reach
 * the engine. RunFrame fixes the order: input first, then the drawable's size, the engine step,
 * drawing, screenshots and presenting. Errors inside a frame are kept in failure_, which Run and
 * TakeScreenshot hand back once the frame is over.
 */
#include "platform/sdl/sdl_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/png_codec.h"
#include "platform/input/input.h"
#include "platform/net/http_client.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_gallery_picker.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "platform/sdl/video_playback.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/selectable.h"

namespace arcon::sdl {

using engine::Vector2;
using input::Input;
using input::KeyCode;

namespace {

// Used when the display mode cannot be read or reports a refresh rate of 0, which is SDL's way of
// saying unspecified. It also keeps the division by the frame rate in RunFrame finite.
constexpr int kFallbackFrameRate = 60;
// A frame longer than this (a stall, a breakpoint) counts as this long, so that time does not jump.
constexpr double kMaxFrameSeconds = 0.25;
constexpr SDL_Color kBackground{38, 40, 46, 255};

// Covers the keys that edit or navigate. Letters and digits give none here, because typed
// characters arrive as text events instead.
std::optional<KeyCode> MapKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_KP_ENTER:
            return KeyCode::KeypadEnter;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        default:
            return std::nullopt;
    }
}

// The chord name of a key pressed with Ctrl, a function key, or a key that edits the selection; none for
// keys that are only ever typed.
std::optional<std::string> ChordKey(SDL_Keycode key) {
    // SDL gives letters and digits consecutive key codes, so the distance from the first one picks
    // the character: SDLK_c is 2 past SDLK_a and gives "c". Shift does not change the key code; it
    // travels separately in the chord.
    if (key >= SDLK_a && key <= SDLK_z) return std::string(1, static_cast<char>('a' + (key - SDLK_a)));
    if (key >= SDLK_0 && key <= SDLK_9) return std::string(1, static_cast<char>('0' + (key - SDLK_0)));
    // Counted from 1, so SDLK_F5, 4 past SDLK_F1, gives "f5".
    if (key >= SDLK_F1 && key <= SDLK_F12) return "f" + std::to_string(1 + (key - SDLK_F1));
    switch (key) {
        case SDLK_DELETE:
            return "delete";
        case SDLK_LEFT:
            return "left";
        case SDLK_RIGHT:
            return "right";
        case SDLK_UP:
            return "up";
        case SDLK_DOWN:
            return "down";
        default:
            return std::nullopt;
    }
}

// The numbering differs from SDL's, which counts left, middle, right: here right is 1 and middle
// is 2. Other buttons give -1, which HandleEvent ignores.
int MapButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

// Each stage leaves its mark in a flag or a handle as soon as it succeeds. A failure can therefore
// return at any point: the half-built driver is destroyed on the way out, and its destructor
// undoes just the stages that were reached.
Result<std::unique_ptr<SdlDriver>> SdlDriver::Create(const SdlDriverOptions& options) {
    std::unique_ptr<SdlDriver> d(new SdlDriver());
    // Linear filtering. SDL reads this hint when a texture is created, so it has to be set before
    // the first one is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // Touches arrive as touches; the mouse stands in for the first one inside input::Input.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The opposite direction is off too, otherwise one click would arrive both as a mouse press
    // and as a touch.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return Fail(ErrorCode::Unsupported, fmt::format("cannot open a window: {}", SDL_GetError()));
    }
    d->sdlStarted_ = true;
    if (TTF_Init() != 0)
        return Fail(ErrorCode::Internal, fmt::format("cannot start fonts: {}", TTF_GetError()));
    d->ttfStarted_ = true;

    // With high-density output the drawable can have more pixels than the window has points, so
    // mouse positions must go through WindowToOutput.
    d->window_.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      std::max(options.width, 64), std::max(options.height, 64),
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!d->window_)
        return Fail(ErrorCode::Unsupported, fmt::format("cannot open a window: {}", SDL_GetError()));
    d->renderer_.reset(
        SDL_CreateRenderer(d->window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    // The software renderer is asked for without vsync; the delay at the end of RunFrame then sets
    // the pace.
    if (!d->renderer_) d->renderer_.reset(SDL_CreateRenderer(d->window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!d->renderer_) return Fail(ErrorCode::Unsupported, fmt::format("cannot draw: {}", SDL_GetError()));
    SDL_SetRenderDrawBlendMode(d->renderer_.get(), SDL_BLENDMODE_BLEND);

    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(d->window_.get());
    // A negative display index means that the lookup failed, and the first display is asked
    // instead.
    d->frameRate_ = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0
                        ? mode.refresh_rate
                        : kFallbackFrameRate;

    SDL_GetRendererOutputSize(d->renderer_.get(), &d->outputWidth_, &d->outputHeight_);
    d->engine_ = std::make_unique<engine::Engine>(d->outputWidth_, d->outputHeight_);
    d->canvas_ = d->engine_->CreateObject("Canvas");
    Input::Reset();
    Input::AttachTo(*d->engine_);
    // Needs both the engine and the canvas. It gives the canvas its size and pivot before any
    // frame has run.
    d->FollowDrawableSize();

    d->textures_ = std::make_unique<TextureCache>(d->renderer_.get());
    d->text_ = options.fontPath.empty()
                   ? std::make_unique<TextRenderer>(d->renderer_.get())
                   : std::make_unique<TextRenderer>(d->renderer_.get(), options.fontPath);
    d->video_ = std::make_unique<VideoPlayback>(d->renderer_.get());
    // The scene renderer is handed the texture cache, the text renderer and the video playback, so
    // these three are built before it and outlive it in the destructor.
    d->scene_ =
        std::make_unique<SceneRenderer>(d->renderer_.get(), *d->textures_, *d->text_, d->video_.get());
    d->gallery_ = std::make_unique<SdlGalleryPicker>(
        options.galleryFolder.empty() ? SdlGalleryPicker::DefaultFolder() : options.galleryFolder);
    // A frame's drawing must not hold up an upload: the shared client moves its transfers on a thread of
    // its own while the window is open, and the frames only collect the exchanges that ended.
    net::HttpClient::Shared().StartNetworkThread();
    // Remembered so that a driver that failed earlier does not stop a thread it never started.
    d->networkThread_ = true;
    // Taken last, so that the time spent on setup does not count into the first frame's delta.
    d->lastTicks_ = SDL_GetPerformanceCounter();
    return d;
}

SdlDriver::~SdlDriver() {
    if (networkThread_) net::HttpClient::Shared().StopNetworkThread();
    // The picker leaves the engine's hooks, the scene goes while the engine is current, and every texture
    // and font goes before its renderer and library.
    gallery_.reset();
    engine_.reset();
    Input::Reset();
    scene_.reset();
    video_.reset();
    text_.reset();
    textures_.reset();
    renderer_.reset();
    window_.reset();
    // The handles above are reset by hand because members are otherwise destroyed only after this
    // body has ended, which would be after the libraries had shut down.
    if (ttfStarted_) TTF_Quit();
    if (sdlStarted_) SDL_Quit();
}

// Called once during creation and then in every frame, so a resize needs no event of its own. The
// engine and the canvas are written to only when the size really differs.
void SdlDriver::FollowDrawableSize() {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    // A window without a drawable area keeps the last usable size, so later divisions and buffers
    // never see zero.
    if (w <= 0 || h <= 0) return;
    outputWidth_ = w;
    outputHeight_ = h;
    if (engine_->screenWidth() != w || engine_->screenHeight() != h) engine_->SetScreenSize(w, h);
    auto& t = canvas_->transform();
    const Vector2 size{static_cast<float>(w), static_cast<float>(h)};
    if (t.sizeDelta.x != size.x || t.sizeDelta.y != size.y) {
        t.pivot = {0.5f, 0.5f};
        t.sizeDelta = size;
        // With the pivot in the middle, half the size as position makes the canvas start at the
        // screen's origin: 540 x 960 is placed at (270, 480) and spans 0 to 540 and 0 to 960.
        t.anchoredPosition = size * 0.5f;
    }
}

// Scales window points to drawable pixels, separately for each axis. With a window 540 points wide
// and an output of 1080 pixels, x = 100 becomes 200. A window size of zero leaves the coordinate
// as it is.
Vector2 SdlDriver::WindowToOutput(float x, float y) const {
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    const float sx = ww > 0 ? static_cast<float>(outputWidth_) / static_cast<float>(ww) : 1;
    const float sy = wh > 0 ? static_cast<float>(outputHeight_) / static_cast<float>(wh) : 1;
    return {x * sx, y * sy};
}

// Flips y between SDL's downward axis and the engine's upward one: at an output height of 960, y =
// 100 becomes 860.
Vector2 SdlDriver::ToEngine(Vector2 output) const {
    return {output.x, static_cast<float>(outputHeight_) - output.y};
}

// Turns SDL's arbitrary finger ids into small stable numbers by giving a new finger the lowest
// free one: with 0 and 2 in use, the next finger gets 1. HandleEvent erases the entry on release,
// which makes the number available again.
int SdlDriver::FingerSlot(SDL_FingerID id) {
    auto found = fingers_.find(id);
    if (found != fingers_.end()) return found->second;
    int slot = 0;
    while (std::any_of(fingers_.begin(), fingers_.end(), [slot](const auto& f) { return f.second == slot; }))
        ++slot;
    fingers_[id] = slot;
    return slot;
}

// A negative finger stands for the mouse, other values for touch slots. The point is in output
// pixels with y down.
void SdlDriver::PointerDown(int finger, Vector2 p) {
    if (gallery_->isOpen()) {
        // One pointer at a time works the browser.
        if (galleryPointers_.empty()) {
            galleryPointers_.insert(finger);
            gallery_->PointerDown({p.x, p.y});
        }
        // A further pointer is dropped here as well, so nothing under the open browser is pressed.
        return;
    }
    if (finger < 0) {
        // The move is queued first, so that the press happens at this point and not at the last
        // known one.
        Input::QueueMouseMove(ToEngine(p));
        Input::QueueMouseDown(0);
    } else {
        Input::QueueTouchDown(finger, ToEngine(p));
    }
}

void SdlDriver::PointerMove(int finger, Vector2 p) {
    // Decided by where the press went and not by whether the browser is open: a drag begun there
    // stays there even if the browser closes meanwhile. A mouse that moves without such a press
    // still goes to the input queue.
    if (galleryPointers_.contains(finger)) {
        gallery_->PointerMove({p.x, p.y});
        return;
    }
    if (finger < 0) {
        Input::QueueMouseMove(ToEngine(p));
    } else {
        Input::QueueTouchMove(finger, ToEngine(p));
    }
}

void SdlDriver::PointerUp(int finger, Vector2 p) {
    // The erase both tells whether the browser had this pointer and lets the next one in.
    if (galleryPointers_.erase(finger) > 0) {
        gallery_->PointerUp({p.x, p.y});
        return;
    }
    if (finger < 0) {
        Input::QueueMouseMove(ToEngine(p));
        Input::QueueMouseUp(0);
    } else {
        // Brings the touch to its final point before the release, which itself carries no
        // position.
        Input::QueueTouchMove(finger, ToEngine(p));
        Input::QueueTouchUp(finger);
    }
}

void SdlDriver::Wheel(float notches) {
    if (gallery_->isOpen()) {
        gallery_->Wheel(notches);
        return;
    }
    Input::QueueScrollWheel(notches / Input::kScrollNotchesPerAxisUnit);
}

void SdlDriver::KeyDown(KeyCode key) {
    if (gallery_->isOpen()) {
        // While the browser is open, Escape cancels it and other key presses are swallowed.
        if (key == KeyCode::Escape) gallery_->Cancel();
        return;
    }
    Input::QueueKeyDown(key);
}

// Not held back by the browser, so a key that was pressed before it opened still gets its release.
void SdlDriver::KeyUp(KeyCode key) { Input::QueueKeyUp(key); }

void SdlDriver::Text(const std::string& utf8) {
    if (!gallery_->isOpen()) Input::QueueText(utf8);
}

// Goes through the real clipboard, so the text stays there afterwards and takes the same route as
// Ctrl+V.
void SdlDriver::Paste(const std::string& utf8) {
    SDL_SetClipboardText(utf8.c_str());
    PasteClipboard();
}

void SdlDriver::SetTitle(const std::string& title) {
    if (window_ && title != SDL_GetWindowTitle(window_.get()))
        SDL_SetWindowTitle(window_.get(), title.c_str());
}

// Returns true only when a handler is set and took the chord. On false HandleEvent goes on to
// treat the key as an ordinary press.
bool SdlDriver::OfferShortcut(const KeyChord& chord) {
    if (gallery_->isOpen()) return false;
    const bool typing = ui::InputField::focused() != nullptr;
    // The second character tells a function key such as "f5" or "f12" from the plain letter "f".
    const bool functionKey =
        chord.key.size() >= 2 && chord.key[0] == 'f' && chord.key[1] >= '1' && chord.key[1] <= '9';
    // While an input has the focus, Delete, the arrows and plain keys edit its text.
    if (!chord.ctrl && !functionKey && typing) return false;
    // A letter or digit without Ctrl is typing even when no field has the focus. Delete and the
    // arrows have longer names and pass.
    if (!chord.ctrl && !functionKey && chord.key.size() == 1) return false;
    return onShortcut && onShortcut(chord);
}

void SdlDriver::Shortcut(const KeyChord& chord) {
    // Plain Ctrl+V pastes and is not offered to onShortcut.
    if (chord.ctrl && !chord.shift && chord.key == "v") {
        PasteClipboard();
        return;
    }
    OfferShortcut(chord);
}

void SdlDriver::Drop(const std::string& path, Vector2 p) {
    if (gallery_->isOpen() || !onDrop) return;
    onDrop(path, ToEngine(p));
}

Vector2 SdlDriver::OutputSize() {
    return {static_cast<float>(outputWidth_), static_cast<float>(outputHeight_)};
}

// Takes window points, not output pixels. The engine learns the new size from FollowDrawableSize
// in the frame.
void SdlDriver::Resize(int width, int height) {
    SDL_SetWindowSize(window_.get(), std::max(width, 64), std::max(height, 64));
}

// Gives the box with its top left corner in output pixels, y down. At an output height of 960, an
// object between 100 and 300 in engine coordinates gets y = 660 and a height of 200.
std::optional<engine::Rect> SdlDriver::ObjectBounds(const std::string& name) {
    // The browser covers the scene, so scene objects have no reachable place while it is open.
    if (gallery_->isOpen()) return std::nullopt;
    engine::SceneObject* o = FindNamed(name);
    if (!o || !o->activeInHierarchy()) return std::nullopt;
    const engine::RectTransform& t = o->transform();
    const engine::Rect r = t.rect();
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    bool first = true;
    // All four corners are needed, because on a rotated object any of them can be the outermost.
    for (const Vector2 corner :
         {r.Min(), r.Max(), Vector2{r.x, r.y + r.height}, Vector2{r.x + r.width, r.y}}) {
        const engine::Vector3 world = t.TransformPoint({corner.x, corner.y, 0});
        const float x = world.x;
        const float y = static_cast<float>(outputHeight_) - world.y;
        // The first corner sets all four limits, so the zeros they start with never take part in
        // the comparison.
        left = first ? x : std::min(left, x);
        right = first ? x : std::max(right, x);
        top = first ? y : std::min(top, y);
        bottom = first ? y : std::max(bottom, y);
        first = false;
    }
    return engine::Rect{left, top, right - left, bottom - top};
}

void SdlDriver::RequestClose() {
    // Without a handler the close is granted. Only a flag is set: the current frame finishes, and
    // Run stops before the next one.
    if (!onCloseRequest || onCloseRequest()) closed_ = true;
}

void SdlDriver::PasteClipboard() {
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return;
    // SDL allocates the clipboard string and the caller must release it with SDL_free.
    std::unique_ptr<char, decltype(&SDL_free)> owned(text, &SDL_free);
    if (*text != '\0') Text(text);
}

Result<void> SdlDriver::Screenshot(const std::string& path) {
    // Only queues the request, so success here does not mean that a file exists. A later write
    // error shows up in failure_.
    RequestScreenshot(path);
    return {};
}

void SdlDriver::Quit() { engine_->Quit(); }

engine::SceneObject* SdlDriver::FindNamed(const std::string& name) const {
    // "Parent/Child/..." walks down from the first active object with the first name.
    size_t slash = name.find('/');
    // Without a slash the position is npos, and substr then gives the whole name.
    engine::SceneObject* o = engine_->Find(name.substr(0, slash));
    while (o && slash != std::string::npos) {
        const size_t next = name.find('/', slash + 1);
        // For "A/B/C" the first pass has slash = 1 and next = 3 and takes 1 character, "B"; the
        // second finds no further slash and takes the rest, "C". A missing child ends the walk
        // with null.
        o = o->FindChild(
            name.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1));
        slash = next;
    }
    return o;
}

bool SdlDriver::ObjectIs(const std::string& name, const std::string& state) {
    const engine::SceneObject* o = FindNamed(name);
    const bool shown = o != nullptr && o->activeInHierarchy();
    if (state == "shown") return shown;
    // An object that does not exist counts as hidden too.
    if (state == "hidden") return !shown;
    if (!shown) return false;
    for (const auto& c : o->components()) {
        auto* control = dynamic_cast<const ui::Selectable*>(c.get());
        // The first selectable component decides. A state other than "shown", "hidden" and
        // "enabled" is read as asking for a disabled control.
        if (control != nullptr) return control->IsInteractable() == (state == "enabled");
    }
    return false;
}

std::optional<Vector2> SdlDriver::ObjectCenter(const std::string& name) {
    if (gallery_->isOpen()) return std::nullopt;
    engine::SceneObject* o = FindNamed(name);
    if (!o || !o->activeInHierarchy()) return std::nullopt;
    const engine::RectTransform& t = o->transform();
    // The rectangle's centre, not the object's own position, which lies at the pivot and may be
    // off to one side.
    const engine::Vector2 c = t.rect().Center();
    const engine::Vector3 world = t.TransformPoint({c.x, c.y, 0});
    return Vector2{world.x, static_cast<float>(outputHeight_) - world.y};
}

std::optional<Vector2> SdlDriver::GalleryItemCenter(const std::string& fileName) {
    if (!gallery_->isOpen()) return std::nullopt;
    // The file chooser's save control is picked by its caption.
    if (fileName == "Сохранить здесь") {
        auto save = gallery_->SaveHereCenter();
        if (!save) return std::nullopt;
        return Vector2{save->x, save->y};
    }
    auto p = gallery_->ItemCenter(fileName);
    if (!p) return std::nullopt;
    return Vector2{p->x, p->y};
}

std::optional<Vector2> SdlDriver::GalleryCancelCenter() {
    auto p = gallery_->CancelCenter();
    if (!p) return std::nullopt;
    return Vector2{p->x, p->y};
}

// A match anywhere inside a text is enough: "Save" is found in "Save as". Inactive objects are
// left out, and so are disabled labels.
bool SdlDriver::TextShown(const std::string& text) {
    for (engine::SceneObject* o : engine_->AllObjects(engine::IncludeInactive::No)) {
        for (ui::Label* label : o->GetComponents<ui::Label>()) {
            if (label->enabled && label->plainText().find(text) != std::string::npos) return true;
        }
        for (ui::InputField* field : o->GetComponents<ui::InputField>()) {
            if (field->text().find(text) != std::string::npos) return true;
        }
    }
    return false;
}

// Translates SDL's coordinates, buttons and keys and then calls the public methods a script uses
// too, so real and replayed input behave alike from there on.
void SdlDriver::HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            RequestClose();
            break;
        case SDL_DROPFILE: {
            // SDL hands over ownership of the path, so it is freed here even when the drop is
            // ignored.
            std::unique_ptr<char, decltype(&SDL_free)> file(e.drop.file, &SDL_free);
            int x = 0;
            int y = 0;
            // SDL2's drop event carries no position, so the mouse's current one is used.
            SDL_GetMouseState(&x, &y);
            if (file) Drop(file.get(), WindowToOutput(static_cast<float>(x), static_cast<float>(y)));
            break;
        }
        case SDL_MOUSEMOTION:
            // Mouse events that SDL derives from touches are skipped, because the finger events
            // already deliver them.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            PointerMove(-1, WindowToOutput(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            const int button = MapButton(e.button.button);
            const Vector2 p = WindowToOutput(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Only the left button acts as a pointer that the browser can receive. The other
            // mapped buttons go straight to the input queue, and nowhere while the browser is
            // open.
            if (button == 0) {
                down ? PointerDown(-1, p) : PointerUp(-1, p);
            } else if (button > 0 && !gallery_->isOpen()) {
                Input::QueueMouseMove(ToEngine(p));
                down ? Input::QueueMouseDown(button) : Input::QueueMouseUp(button);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            float notches = e.wheel.preciseY;
            // Systems with reversed scrolling report the opposite sign; this brings both to the
            // same direction.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            Wheel(notches);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // SDL reports fingers as fractions of the window from 0 to 1, so they are scaled by
            // the output size directly: 0.5 on a 1080 pixel wide output is 540.
            const Vector2 p{e.tfinger.x * static_cast<float>(outputWidth_),
                            e.tfinger.y * static_cast<float>(outputHeight_)};
            const int slot = FingerSlot(e.tfinger.fingerId);
            if (e.type == SDL_FINGERDOWN) PointerDown(slot, p);
            if (e.type == SDL_FINGERMOTION) PointerMove(slot, p);
            if (e.type == SDL_FINGERUP) {
                PointerUp(slot, p);
                // Erased only after the release was passed on, since the release still needs the
                // slot.
                fingers_.erase(e.tfinger.fingerId);
            }
            break;
        }
        case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            if (key == SDLK_v && ctrl) {
                PasteClipboard();
                break;
            }
            if (auto name = ChordKey(key)) {
                const KeyChord chord{*name, ctrl, (e.key.keysym.mod & KMOD_SHIFT) != 0};
                // A chord nobody took falls through, so Delete and the arrows still reach a
                // focused input field.
                if (OfferShortcut(chord)) break;
            }
            if (auto mapped = MapKey(key)) {
                // A held key repeats as a release and a new press; input::Input spreads them over frames.
                if (e.key.repeat != 0) KeyUp(*mapped);
                KeyDown(*mapped);
            }
            break;
        }
        case SDL_KEYUP:
            if (auto mapped = MapKey(e.key.keysym.sym)) KeyUp(*mapped);
            break;
        case SDL_TEXTINPUT:
            Text(e.text.text);
            break;
        default:
            break;
    }
}

void SdlDriver::PollEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) HandleEvent(e);
}

// Runs after the engine step, where the focus may have moved, and calls SDL only when the wanted
// state changes.
void SdlDriver::UpdateTextInput() {
    const bool want = ui::InputField::focused() != nullptr && !gallery_->isOpen();
    if (want == textInputOn_) return;
    textInputOn_ = want;
    want ? SDL_StartTextInput() : SDL_StopTextInput();
}

void SdlDriver::Draw() {
    SDL_Renderer* r = renderer_.get();
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawColor(r, kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    SDL_RenderClear(r);
    scene_->Draw(*engine_);
    // Drawn after the scene, so that the browser lies on top of it.
    gallery_->Draw(r, *text_);
}

// Has to run between drawing and presenting, because the contents of the back buffer are undefined
// once it has been presented. All queued paths get the same picture.
void SdlDriver::WriteScreenshots() {
    if (screenshots_.empty()) return;
    // Four bytes per pixel; 1080 x 1920 takes 8,294,400. The cast makes the product size_t before
    // it can overflow an int.
    std::vector<uint8_t> pixels(static_cast<size_t>(outputWidth_) * outputHeight_ * 4);
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
    // On little-endian machines this format lies in memory as red, green, blue, alpha, which puts
    // alpha at every fourth byte from index 3.
    if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(),
                             outputWidth_ * 4) != 0) {
        failure_ = Error(ErrorCode::Internal, fmt::format("cannot read the window: {}", SDL_GetError()));
        // The requests are dropped on failure, so that they are not tried again in the next frame.
        screenshots_.clear();
        return;
    }
    // The window is opaque whatever the drawing left in the alpha channel.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    auto png = graphics::EncodePng(pixels, outputWidth_, outputHeight_, 4, graphics::RowOrder::TopFirst);
    for (const std::filesystem::path& path : screenshots_) {
        if (!png) {
            failure_ = png.error();
            break;
        }
        std::error_code ec;
        // The overload with an error code does not throw; whether the file could be saved is
        // judged by the write below.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
        auto written =
            fs::WriteText(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        if (!written) {
            // The loop goes on, so one bad path does not keep the others from being saved. With
            // several failures the last one is reported.
            failure_ = Error(written.error().code,
                             fmt::format("screenshot {}: {}", path.string(), written.error().message));
        }
    }
    screenshots_.clear();
}

void SdlDriver::RunFrame(ScriptPlayer* script) {
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    lastDelta_ =
        std::min(static_cast<double>(start - lastTicks_) / static_cast<double>(frequency), kMaxFrameSeconds);
    lastTicks_ = start;

    // Events and script actions come before the step, so that what they queue is there for this
    // frame's engine step.
    PollEvents();
    if (script && script->state() == ScriptPlayer::State::Running) {
        if (script->Tick(*this, lastDelta_) == ScriptPlayer::State::Failed) {
            // The frame is still finished; Run stops before starting another.
            failure_ = Error(ErrorCode::Invalid, "script " + script->error());
        }
    }
    // Comes after the events and the script, as both can resize the window, and before the step,
    // so that the engine works with the size that is drawn.
    FollowDrawableSize();
    engine_->Step(lastDelta_);
    UpdateTextInput();
    video_->Update(*engine_, lastDelta_);
    Draw();
    WriteScreenshots();
    SDL_RenderPresent(renderer_.get());
    textures_->EndFrame();
    text_->EndFrame();

    // Pace to the display's rate where the renderer does not wait for it. The transfers move on the HTTP
    // client's own thread meanwhile, whatever the frames cost.
    const double spent =
        static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(frequency);
    const double target = 1.0 / frameRate_;
    // Whole milliseconds, rounded down: at 60 frames a second the target is 16.67 ms, and after
    // 5.2 ms of work the delay is 11 ms. Where presenting waited for the display, that wait is
    // already in the time spent and little or nothing is left.
    if (spent < target) SDL_Delay(static_cast<Uint32>((target - spent) * 1000.0));
}

Result<void> SdlDriver::TakeScreenshot(std::filesystem::path path) {
    RequestScreenshot(std::move(path));
    RunFrame();
    // failure_ is not cleared once set, so an error from an earlier frame is returned here as
    // well.
    if (failure_) return std::unexpected(*failure_);
    return {};
}

Result<void> SdlDriver::Run(ScriptPlayer* script) {
    while (!closed_ && !engine_->quitRequested() && !failure_) {
        RunFrame(script);
        // Checked after the frame, so a screenshot asked for by the script's last action has been
        // dealt with before the loop ends.
        if (script && script->state() == ScriptPlayer::State::Finished && screenshots_.empty()) break;
    }
    // An error wins over a normal ending, even if the window was closed in the same frame.
    if (failure_) return std::unexpected(*failure_);
    return {};
}

}  // namespace arcon::sdl
