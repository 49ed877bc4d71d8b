/*
 * Drives the constructor screen of the studio: it opens, saves and replaces constructions, keeps
 * the undo history and feeds picture files into the pick controls. As frames pass, Update waits
 * until the screen is settled, takes a snapshot, compares it with the saved one and hands it to
 * the history, so the editing methods record nothing themselves. A state that cannot be set in
 * place gets a fresh screen, filled over the following frames while busy() holds off other work.
 * Callbacks that may run later hold a Handle and test it, because the constructor can be gone by
 * then.
 */
#include "app/studio_constructor.h"

#include <memory>
#include <utility>

#include <SDL.h>

#include "app/browser.h"
#include "app/studio_screen.h"
#include "editor/destroy_function.h"
#include "editor/drag_handler.h"
#include "layouts/construction_writer.h"
#include "layouts/picked_pictures.h"
#include "layouts/screen_parts.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/task.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/graphics/image_conversion.h"
#include "platform/input/input.h"
#include "viewer/live_viewer.h"

namespace arcon::app {

namespace {

constexpr float kRowY = -916;
constexpr float kRowHeight = 56;

// The most frames UsePicture waits for a pick to finish. Without a limit, a pick that never ends
// would leave the constructor busy for good.
constexpr int kMaxDropFrames = 600;
// Counted in settled updates: the first two only count and the third takes the baseline.
constexpr int kBaselineFrames = 3;

// Every picture of the construction decodes: the load replaces the screen, so a picture it would trip
// over is found before anything changes.
Result<void> CheckPictures(const layouts::Construction& c) {
    auto check = [](const std::filesystem::path& p, const std::string& field) -> Result<void> {
        graphics::PictureFileOptions options;
        // The picture is thrown away after the check, so building its smaller levels would be
        // wasted work.
        options.mips = graphics::MipChain::No;
        auto loaded = graphics::LoadPictureFile(p, options);
        if (!loaded) {
            // The decoder's own words go to the log; the window says what to check.
            engine::DebugLog::Log(field + ": " + p.string() + ": " + loaded.error().message);
            return Fail(
                ErrorCode::Invalid,
                field + ": '" + p.string() + "' не открывается как картинка: нужен целый файл PNG или JPEG");
        }
        return {};
    };
    // Stops at the first picture that fails. Slides are named by their index from zero, so the
    // third one is reported as slides[2].
    if (auto r = check(c.targetPicture, "target.picture"); !r) return r;
    if (c.singlePicture)
        if (auto r = check(*c.singlePicture, "singlePicture"); !r) return r;
    for (size_t i = 0; i < c.slides.size(); ++i)
        if (auto r = check(c.slides[i], "slides[" + std::to_string(i) + "]"); !r) return r;
    return {};
}

}  // namespace

// Has to run before the other methods are used: they rely on the canvas and the opener set here.
// The first baseline is left to Update.
void StudioConstructor::Start(engine::SceneObject& canvas, publish::PublishSettings settings) {
    canvas_ = &canvas;
    settings_ = std::move(settings);
    opener_ = gameObject().AddComponent<layouts::ConstructionOpener>();
    Build(std::string(kDefaultFile));
    baselinePending_ = true;
}

// Also answers before Start, when there is no opener yet.
bool StudioConstructor::opening() const { return opener_ && opener_->busy(); }

bool StudioConstructor::publishing() const { return screen_.uploading && screen_.uploading->publishing(); }

// `loading_` covers what the opener does not know about, such as a pick being answered in
// UsePicture, and it holds until the callback or task at the end has run.
bool StudioConstructor::busy() const { return opening() || loading_; }

// Tells whether the screen is between two user actions. While a finger or the mouse button is down
// nothing is captured, so a whole drag becomes one step when it is released. Having no gallery
// picker counts as settled.
bool StudioConstructor::Settled() const {
    if (busy()) return false;
    if (input::Input::touchCount() > 0 || input::Input::GetMouseButton(0)) return false;
    // Typing is one step, recorded when the input loses the focus.
    if (ui::InputField::focused() != nullptr) return false;
    const gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
    return picker == nullptr || !picker->IsMediaPickerBusy();
}

// Makes the present screen the saved state and the start of the history, so nothing before it can
// be undone. The copy into `saved_` has to come before the snapshot is moved away.
void StudioConstructor::Baseline() {
    StudioSnapshot now = CaptureSnapshot(screen_);
    saved_ = now;
    history_.Reset(std::move(now));
    dirty_ = false;
}

void StudioConstructor::Update() {
    // An unsettled frame changes nothing: it does not count towards the baseline, and `dirty_`
    // keeps its last value.
    if (!Settled()) return;
    if (baselinePending_) {
        // A fresh screen fills in its defaults (the target name) in its first frames; that is no change.
        if (++baselineFrames_ < kBaselineFrames) return;
        baselinePending_ = false;
        Baseline();
        return;
    }
    StudioSnapshot now = CaptureSnapshot(screen_);
    // Found by comparison rather than set by edits, so undoing back to the saved state makes the
    // construction clean again.
    dirty_ = !(now == saved_);
    history_.Record(std::move(now));
}

void StudioConstructor::Rebuild(const std::string& fileText) {
    // The old screen goes at the end of this frame.
    if (engine::SceneObject* root = screen_.root.Get())
        engine().Destroy(root->parent() != nullptr ? root->parent() : root);
    Build(fileText);
}

std::string StudioConstructor::New() {
    if (busy()) return "Подождите: конструкция ещё открывается";
    if (publishing()) {
        ShowStatus("Подождите: идёт публикация");
        return "Подождите: идёт публикация";
    }
    Rebuild(std::string(kDefaultFile));
    // With no file remembered, a later Save() without a path falls back to the text in the file
    // field.
    file_.clear();
    // Taken twice: now, so that the history and `dirty_` are right at once, and again by Update
    // after a few frames, when the new screen has filled in its defaults.
    Baseline();
    baselinePending_ = true;
    baselineFrames_ = 0;
    ShowStatus("Новая конструкция");
    return "Новая конструкция";
}

// Brings the screen to a state from the history, in place if possible and otherwise through a
// fresh screen. `file_` and `saved_` stay as they are, so Update can still tell whether the result
// differs from the saved file.
void StudioConstructor::Restore(const StudioSnapshot& target) {
    if (CanRestoreInPlace(screen_, target)) {
        RestoreInPlace(screen_, target);
        // The screen may give back something slightly different from the state that was put in.
        // Replacing the entry makes the history hold what Update will capture next.
        history_.ReplaceCurrent(CaptureSnapshot(screen_));
        return;
    }
    // Other pictures or a deleted element: a fresh screen loaded with the state.
    Rebuild(TypedFile());
    // Set before Open is called, so that the callback clears it afterwards even if it runs
    // straight away.
    loading_ = true;
    engine::Handle<StudioConstructor> self(this);
    // Takes no new baseline, unlike the callback in Open: that would wipe the history being walked
    // through. The entry is replaced even after an incomplete load, since it has to match what is
    // really on the screen.
    opener_->Open(screen_, ToConstruction(target), [self](Result<void> r) {
        if (!self) return;
        self->loading_ = false;
        self->history_.ReplaceCurrent(CaptureSnapshot(self->screen_));
        if (!r) self->ShowStatus("Восстановлено не полностью: " + r.error().message);
    });
}

std::string StudioConstructor::Undo() {
    // Tested before the history is asked: its position moves with the call, and a refusal after
    // that would leave it out of step with the screen. Redo keeps the same order.
    if (busy() || publishing()) return "Подождите";
    auto state = history_.Undo();
    if (!state) return "Нечего отменять";
    Restore(*state);
    return "Отменено";
}

std::string StudioConstructor::Redo() {
    if (busy() || publishing()) return "Подождите";
    auto state = history_.Redo();
    if (!state) return "Нечего повторять";
    Restore(*state);
    return "Повторено";
}

namespace {

// The placed element of the screen that the sliders act on, if any.
engine::SceneObject* SelectedElement(layouts::ConstructorScreen& screen) {
    // The last selected item is shared by all screens, so it may belong to another one or be
    // hidden. It counts only if it is one of this screen's elements and active.
    editor::DragHandler* selected = editor::DragHandler::lastSelectedItem.Get();
    if (selected == nullptr) return nullptr;
    engine::SceneObject* o = &selected->gameObject();
    for (const layouts::ElementTemplate& t : screen.templates)
        if (t.object.Get() == o && o->activeInHierarchy()) return o;
    return nullptr;
}

}  // namespace

// Goes through the element's own DestroyFunction. The step reaches the history when Update next
// captures the settled screen.
std::string StudioConstructor::DeleteSelected() {
    if (busy() || publishing()) return "Подождите";
    engine::SceneObject* o = SelectedElement(screen_);
    if (o == nullptr) return "Ничего не выбрано";
    auto* destroy = o->GetComponent<editor::DestroyFunction>();
    if (destroy == nullptr) return "Ничего не выбрано";
    destroy->DestroyObject();
    return "Удалено";
}

// Adds `by` to the element's position. False means that nothing moved, because of a load under way
// or because no element is selected.
bool StudioConstructor::Nudge(engine::Vector2 by) {
    if (busy()) return false;
    engine::SceneObject* o = SelectedElement(screen_);
    if (o == nullptr) return false;
    o->transform().anchoredPosition = o->transform().anchoredPosition + by;
    return true;
}

void StudioConstructor::Publish() {
    if (busy()) return;
    // Pressing the button gives the same path as a click, with whatever checks the screen has
    // attached to it.
    if (ui::Button* publish = screen_.publishButton.Get()) publish->Press();
}

bool StudioConstructor::UsePicture(DroppedPicture as, const std::filesystem::path& picture) {
    if (busy() || publishing()) {
        ShowStatus("Подождите: идёт публикация");
        return false;
    }
    graphics::PictureFileOptions options;
    options.mips = graphics::MipChain::No;
    // Only whether the file decodes matters here, so a small result is enough.
    options.maxSize = 64;
    if (auto loaded = graphics::LoadPictureFile(picture, options); !loaded) {
        engine::DebugLog::Log(picture.string() + ": " + loaded.error().message);
        ShowStatus("Картинка не подходит: " + picture.filename().string() +
                   " (нужен целый файл PNG или JPEG)");
        return false;
    }
    // The pick control is pressed as the user would, with a gallery that answers with the dropped file.
    auto answering = std::make_shared<gallery::HeadlessGalleryPicker>();
    answering->QueuePath(picture.string());
    ui::Button* pick = as == DroppedPicture::Target   ? screen_.pickTargetButton.Get()
                       : as == DroppedPicture::Single ? screen_.pickContentButton.Get()
                                                      : screen_.pickSlideButton.Get();
    // Leaves before `loading_` is set, so a missing or refusing button does not block the
    // constructor.
    if (pick == nullptr || !pick->Press()) return false;
    loading_ = true;
    engine::Handle<StudioConstructor> self(this);
    // Everything is passed as parameters and nothing is captured. Parameters are copied into the
    // coroutine and survive its pauses, while captures belong to the lambda object, a temporary
    // that is gone after the first one.
    StartTask([](engine::Handle<StudioConstructor> self,
                 std::shared_ptr<gallery::HeadlessGalleryPicker> answering, DroppedPicture as,
                 std::filesystem::path picture) -> engine::Task {
        for (int i = 0; i < kMaxDropFrames && answering->IsMediaPickerBusy(); ++i)
            co_await engine::NextFrame{};
        co_await engine::NextFrame{};
        answering.reset();
        if (!self) co_return;
        self->loading_ = false;
        // The gallery that answered stood in front of the one that notes picks: note this one here.
        layouts::PickedPictures& pictures = layouts::PicturesOf(self->screen_);
        // A target or single picture replaces the one noted before; a slide is added behind the
        // earlier ones.
        if (as == DroppedPicture::Target) pictures.targetPicture = picture;
        if (as == DroppedPicture::Single) pictures.singlePicture = picture;
        if (as == DroppedPicture::Slide) pictures.slides.push_back(picture);
    }(self, std::move(answering), as, picture));
    return true;
}

// Creates the screen and adds what belongs to the studio: clipboard, browser, live preview and the
// row with the file name. It runs for each new screen, so anything attached to the parts of a
// screen must be attached here, or it is lost at the next Rebuild.
void StudioConstructor::Build(const std::string& fileText) {
    screen_ = BuildStudioScreen(*canvas_, settings_);
    engine::SceneObject* root = screen_.root.Get();
    if (layouts::PublishFeedback* feedback = screen_.publishFeedback.Get())
        feedback->copyToClipboard = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
    if (layouts::ConstructionPreview* preview = screen_.preview.Get()) {
        preview->openLink = OpenInBrowser;
        // The live preview shows the construction as it stands on the screen, saved or not.
        engine::Handle<StudioConstructor> owner(this);
        preview->openLive = [owner](layouts::LiveInput input,
                                    const std::string& path) -> Result<std::unique_ptr<layouts::LiveSource>> {
            if (!owner) return Fail(ErrorCode::Internal, "the constructor is gone");
            // Captured when the preview is opened, not when the screen is built. If the
            // construction cannot be captured, the caller gets that error instead of a viewer.
            auto construction = layouts::CaptureConstruction(owner->screen_);
            if (!construction) return std::unexpected(construction.error());
            return std::make_unique<viewer::LiveViewer>(std::move(*construction), input, path);
        };
        preview->cameraDevice = viewer::FirstCamera();
    }
    ui::InputField* file =
        layouts::AddInput(*root, "ConstructionFile", {-175, kRowY}, {650, kRowHeight}, "Файл конструкции");
    file->SetTextWithoutNotify(fileText);
    fileInput_ = file;

    engine::Handle<StudioConstructor> self(this);
    auto button = [&](std::string name, float x, float width, std::string caption) {
        ui::Button* b =
            layouts::AddButton(*root, std::move(name), {x, kRowY}, {width, kRowHeight}, std::move(caption));
        if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>()) {
            label->fontSize = 26;
            label->alignment = ui::TextAlignment::MiddleCenter;
        }
        return b;
    };
    // With a guard set, the opening is handed to it, and it decides whether and when to run it.
    // The inner function therefore tests `self` again and reads the file name only at that moment.
    button("OpenFile", 245, 150, "Открыть")->onClick.Add([self] {
        if (!self) return;
        auto open = [self] {
            if (self) self->Open(self->TypedFile());
        };
        if (self->guard)
            self->guard(open);
        else
            open();
    });
    button("SaveFile", 420, 160, "Сохранить")->onClick.Add([self] {
        if (self) self->Save(self->TypedFile());
    });
}

// Gives an empty text when the field is gone, which Open and Save answer by asking for a file.
std::string StudioConstructor::TypedFile() const {
    const ui::InputField* file = fileInput_.Get();
    return file == nullptr ? std::string() : file->text();
}

void StudioConstructor::ShowStatus(const std::string& text) {
    if (ui::Label* status = screen_.statusLine.Get()) status->text = text;
}

// The tests stand in a chain so that each refusal comes before Rebuild: the file has been read and
// its pictures decoded by the time the old screen is given up. The text returned is also shown in
// the status line.
std::string StudioConstructor::Open(const std::filesystem::path& file) {
    std::string status;
    if (busy()) {
        status = "Подождите: конструкция ещё открывается";
    } else if (screen_.uploading && screen_.uploading->publishing()) {
        // Opening replaces the screen, and with it the publish under way.
        status = "Подождите: идёт публикация";
    } else if (file.empty()) {
        status = "Укажите файл конструкции";
    } else if (auto c = layouts::LoadConstruction(file, layouts::ReasonLanguage::Russian); !c) {
        status = "Не открыто: " + c.error().message;
    } else if (auto pictures = CheckPictures(*c); !pictures) {
        status = "Не открыто: " + pictures.error().message;
    } else {
        // The new screen loads over the next frames.
        Rebuild(file.string());
        status = "Открывается: " + file.string();
        engine::Handle<StudioConstructor> self(this);
        const std::string shown = file.string();
        file_ = file;
        loading_ = true;
        opener_->Open(screen_, std::move(*c), [self, shown](Result<void> r) {
            if (!self) return;
            self->loading_ = false;
            // Done after an incomplete load too: what did arrive is the new starting point and
            // counts as unchanged. Only a complete load is reported through onFileUsed.
            self->Baseline();
            self->ShowStatus(r ? "Открыто: " + shown : "Открыто не полностью: " + r.error().message);
            if (r && self->onFileUsed) self->onFileUsed(self->file_);
        });
    }
    // After a Rebuild this writes to the status line of the new screen, since `screen_` has been
    // replaced by then.
    ShowStatus(status);
    return status;
}

// Writes the screen as it stands and makes the file the current one. A publish under way is no
// obstacle, because saving only reads the construction and does not replace the screen.
std::string StudioConstructor::Save(const std::filesystem::path& file) {
    std::string status;
    if (busy()) {
        status = "Подождите: конструкция ещё открывается";
    } else if (file.empty()) {
        status = "Укажите файл конструкции";
    } else if (auto c = layouts::CaptureConstruction(screen_); !c) {
        status = "Не сохранено: " + c.error().message;
    } else if (auto saved = layouts::SaveConstruction(*c, file); !saved) {
        status = "Не сохранено: " + saved.error().message;
    } else {
        status = "Сохранено: " + file.string();
        file_ = file;
        if (ui::InputField* typed = fileInput_.Get()) typed->SetTextWithoutNotify(file.string());
        // Reached only after the file was written, so a failed save leaves the construction marked
        // as changed. The history is kept, and undoing past a save works.
        saved_ = CaptureSnapshot(screen_);
        dirty_ = false;
        if (onFileUsed) onFileUsed(file_);
    }
    ShowStatus(status);
    return status;
}

// The remembered file wins over the typed name. With a.json opened and b.json typed, this writes
// a.json, while the save button writes b.json.
std::string StudioConstructor::Save() {
    return Save(file_.empty() ? std::filesystem::path(TypedFile()) : file_);
}

}  // namespace arcon::app
