/*
 * Runs the window around the studio's three screens: a bar with tabs, undo, redo and help on top,
 * the screens below it, and one dialog at a time over both. Build comes first and creates the bar
 * and hooks the driver's shortcuts, drops and close requests; SetScreens then hands over the
 * screens and shows the current tab. Input goes either to the open dialog or to the constructor,
 * and actions that would discard unsaved work pass through Guard, which may ask first. Update
 * polls the constructor each frame for title, button states and a pending quit, so nothing has to
 * notify the shell of changes.
 */
#include "app/studio_shell.h"

#include <algorithm>
#include <utility>

#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"
#include "platform/sdl/sdl_driver.h"
#include "platform/sdl/sdl_gallery_picker.h"
#include "platform/ui/image.h"

namespace arcon::app {

namespace {

using engine::Vector2;

// In layout units, multiplied by unit_ before use: with unit_ = 2 the bar is 88 high.
constexpr float kBarHeight = 44;
constexpr engine::Color kBarColor{0.17f, 0.18f, 0.22f, 1};
constexpr engine::Color kTabColor{0.27f, 0.29f, 0.35f, 1};
constexpr engine::Color kTabShownColor{0.16f, 0.47f, 0.96f, 1};
constexpr engine::Color kBarTextColor{0.93f, 0.94f, 0.97f, 1};

// Compares the extension in lower case, so "photo.JPG" counts as a picture. The lambda takes an
// unsigned char because std::tolower is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool IsPicture(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool IsConstructionFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".json";
}

// An object anchored to the left edge of its parent, vertically centred.
ui::Button* BarButton(engine::SceneObject& bar, std::string name, float x, float width, float height,
                      std::string caption, int fontSize) {
    ui::Button* b = layouts::AddButton(bar, std::move(name), {0, 0}, {width, height}, std::move(caption));
    auto& t = b->gameObject().transform();
    t.anchorMin = t.anchorMax = {0, 0.5f};
    // x is the button's left edge, while the position set here is its centre: x = 4 and width = 96
    // give 52.
    t.anchoredPosition = {x + width / 2, 0};
    b->gameObject().GetComponent<ui::Image>()->color = kTabColor;
    if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>()) {
        label->fontSize = fontSize;
        label->color = kBarTextColor;
        label->alignment = ui::TextAlignment::MiddleCenter;
    }
    return b;
}

}  // namespace

// The text of the help dialog, shown in this order. It binds no keys: HandleShortcut compares
// chords by itself, so a changed shortcut has to be edited in both places.
const std::vector<std::pair<std::string, std::string>>& StudioShell::ShortcutList() {
    static const std::vector<std::pair<std::string, std::string>> kList{
        {"Ctrl+N", "новая конструкция"},
        {"Ctrl+O", "открыть файл конструкции"},
        {"Ctrl+S", "сохранить"},
        {"Ctrl+Shift+S", "сохранить как"},
        {"Ctrl+R", "недавние файлы"},
        {"Ctrl+Z", "отменить"},
        {"Ctrl+Shift+Z, Ctrl+Y", "повторить"},
        {"Delete", "удалить выбранный элемент"},
        {"Стрелки", "сдвинуть выбранный элемент на 1 px (с Shift на 10 px)"},
        {"Ctrl+P, F5", "опубликовать"},
        {"Ctrl+1, Ctrl+2, Ctrl+3", "конструктор, второе поколение, администратор"},
        {"F1", "этот список"},
        {"Ctrl+V", "вставить текст в поле ввода"},
    };
    return kList;
}

// Keeps plain pointers to the canvas and the driver, so both must stay alive while the shell uses
// them. The state file may be an empty path; RememberState then writes nothing.
void StudioShell::Build(engine::SceneObject& canvas, sdl::SdlDriver& driver, StudioState state,
                        std::filesystem::path stateFile) {
    canvas_ = &canvas;
    driver_ = &driver;
    state_ = std::move(state);
    stateFile_ = std::move(stateFile);
    const Vector2 size = canvas.transform().sizeDelta;
    // The scale of the bar and the dialogs, taken from the tighter side and never below 1. A 1080
    // x 1920 canvas gives min(2, 2) = 2; 1280 x 720 gives min(2.37, 0.75), raised to 1. It is
    // computed here once, not on later size changes.
    unit_ = std::max(1.0f, std::min(size.x / 540.0f, size.y / 960.0f));
    const float barH = kBarHeight * unit_;

    // The screens fill the canvas below the bar.
    engine::SceneObject* area = canvas.CreateChild("ScreenArea");
    auto& at = area->transform();
    at.anchorMin = {0, 0};
    at.anchorMax = {1, 1};
    // With stretched anchors the size is relative to the parent: barH shorter than the canvas,
    // then moved down by half of that so the bottom edges meet. For a canvas 1920 high and a bar
    // of 88, the area is 1832 high with its centre 44 below the middle.
    at.sizeDelta = {0, -barH};
    at.anchoredPosition = {0, -barH / 2};
    screenArea_ = area;

    engine::SceneObject* bar = canvas.CreateChild("TabBar");
    auto& bt = bar->transform();
    bt.anchorMin = {0, 1};
    bt.anchorMax = {1, 1};
    // The pivot on the top edge lets position 0 put the bar flush with the canvas top, whatever
    // its height.
    bt.pivot = {0.5f, 1};
    bt.sizeDelta = {0, barH};
    bt.anchoredPosition = {0, 0};
    bar->AddComponent<ui::Image>()->color = kBarColor;

    const int font = static_cast<int>(12 * unit_);
    // The tab captions are the bar's main text: larger than its other texts.
    const int tabFont = static_cast<int>(14 * unit_);
    // Leaves 4 units free above and below each button.
    const float h = barH - 8 * unit_;
    float x = 4 * unit_;
    // The callbacks below capture this handle instead of a bare pointer and test it first, so a
    // callback that outlives the shell does nothing.
    engine::Handle<StudioShell> self(this);
    const std::vector<std::pair<std::string, std::string>> tabs{
        {"TabConstructor", "Конструктор"}, {"TabSecond", "Второе поколение"}, {"TabAdmin", "Администратор"}};
    // Matched to the tabs by index. The cast below also relies on the Tab values running 0, 1, 2
    // in this order, as do the arrays in Show.
    const float widths[] = {96, 130, 110};
    for (size_t i = 0; i < tabs.size(); ++i) {
        ui::Button* b = BarButton(*bar, tabs[i].first, x, widths[i] * unit_, h, tabs[i].second, tabFont);
        const Tab tab = static_cast<Tab>(i);
        b->onClick.Add([self, tab] {
            if (self) self->Show(tab);
        });
        tabButtons_.emplace_back(b);
        // Steps past the button and a gap of 4. At unit_ = 1 x runs 4, 104, 238, 352, so undo
        // starts at 356, redo at 390, and the title may begin at 426.
        x += (widths[i] + 4) * unit_;
    }
    ui::Button* undo = BarButton(*bar, "Undo", x + 4 * unit_, 32 * unit_, h, "↶", font + 6);
    undo->onClick.Add([self] {
        if (self && self->constructor()) self->constructor()->Undo();
    });
    undoButton_ = undo;
    ui::Button* redo = BarButton(*bar, "Redo", x + 38 * unit_, 32 * unit_, h, "↷", font + 6);
    redo->onClick.Add([self] {
        if (self && self->constructor()) self->constructor()->Redo();
    });
    redoButton_ = redo;
    ui::Button* help = BarButton(*bar, "Help", size.x - 34 * unit_, 30 * unit_, h, "?", font + 2);
    auto& ht = help->gameObject().transform();
    // Re-anchors the button to the right edge, which replaces the x passed above. It is 30 wide
    // with its centre 19 from the edge, so 4 units stay free and it follows the edge when the
    // bar's width changes.
    ht.anchorMin = ht.anchorMax = {1, 0.5f};
    ht.anchoredPosition = {-19 * unit_, 0};
    help->onClick.Add([self] {
        if (self) self->ShowHelp();
    });

    // The document's name beside the controls, with a mark while there are unsaved changes.
    ui::Label* doc = layouts::AddLabel(*bar, "DocumentTitle", {0, 0}, {10, barH});
    auto& dt = doc->gameObject().transform();
    dt.anchorMin = {0, 0};
    dt.anchorMax = {1, 1};
    const float left = x + 74 * unit_;
    const float right = 40 * unit_;
    // Stretched across the bar minus the space of the controls on both sides; the shift recentres
    // it in what remains. At unit_ = 1, left = 426 and right = 40, so it is 466 narrower than the
    // bar and moved 193 to the right.
    dt.sizeDelta = {-(left + right), 0};
    dt.anchoredPosition = {(left - right) / 2, 0};
    doc->fontSize = font;
    doc->color = kBarTextColor;
    doc->alignment = ui::TextAlignment::MiddleRight;
    doc->overflow = ui::TextOverflow::OneLine;
    documentLabel_ = doc;

    // The result tells the driver whether the chord was used up; without a shell it is false.
    driver.onShortcut = [self](const sdl::KeyChord& chord) { return self && self->HandleShortcut(chord); };
    driver.onDrop = [self](const std::filesystem::path& file, Vector2 p) {
        if (self) self->HandleDrop(file, p);
    };
    // Once the shell is gone nobody is left to ask, so the request is granted.
    driver.onCloseRequest = [self] { return !self || self->HandleCloseRequest(); };
    driver.gallery().onFolderChanged = [self](const std::filesystem::path& folder) {
        if (!self) return;
        self->state_.galleryFolder = folder;
        self->RememberState();
    };
}

// Needs Build to have run for the tab colours to show. The screens are stored before the closing
// Show call, which switches them on and off.
void StudioShell::SetScreens(Screens screens, engine::Handle<StudioConstructor> constructor,
                             layouts::SecondGenerationScreen second, layouts::AdminToolScreen admin) {
    screens_ = std::move(screens);
    constructor_ = std::move(constructor);
    second_ = std::move(second);
    admin_ = std::move(admin);
    engine::Handle<StudioShell> self(this);
    if (ui::Button* back = admin_.backButton.Get()) {
        back->onClick.Add([self] {
            // The back button returns to the tab shown before the administrator screen. Should
            // that be the administrator tab itself, it goes to the constructor, so the button
            // leads away in either case.
            if (self) self->Show(self->previous_ == Tab::Admin ? Tab::Constructor : self->previous_);
        });
    }
    if (constructor_) {
        // Lets the constructor ask about unsaved changes through the shell's dialog. The action
        // passed in may run at once, later, or not at all, so the constructor must not count on
        // its having run when guard returns.
        constructor_->guard = [self](std::function<void()> then) {
            if (self) self->Guard(std::move(then));
        };
        constructor_->onFileUsed = [self](const std::filesystem::path& file) {
            if (!self) return;
            self->state_.AddRecent(file);
            self->RememberState();
        };
    }
    // Passing the current tab applies visibility and colours without touching previous_.
    Show(shown_);
}

void StudioShell::Show(Tab tab) {
    // Choosing the shown tab again must not overwrite the way back: Second, Admin, Admin leaves
    // previous_ at Second.
    if (tab != shown_) previous_ = shown_;
    shown_ = tab;
    // Indexed by the Tab value, so the order must match the enum and the tab buttons.
    const engine::Handle<engine::SceneObject>* all[] = {&screens_.constructor, &screens_.second,
                                                        &screens_.admin};
    for (size_t i = 0; i < 3; ++i) {
        if (engine::SceneObject* o = all[i]->Get()) o->SetActive(static_cast<size_t>(tab) == i);
        if (i < tabButtons_.size())
            if (ui::Button* b = tabButtons_[i].Get())
                b->gameObject().GetComponent<ui::Image>()->color =
                    static_cast<size_t>(tab) == i ? kTabShownColor : kTabColor;
    }
}

std::string StudioShell::Title() const {
    const StudioConstructor* c = constructor();
    std::string name = "без имени";
    if (c != nullptr && !c->file().empty()) name = c->file().filename().string();
    return "arcon studio — " + name + (c != nullptr && c->dirty() ? " •" : "");
}

// The components the screens reach through their shared instances (the status line, the image managers,
// the constructors) are the shown screen's: each screen's set-up claims them, and the window holds more
// than one screen.
void StudioShell::PointSharedInstances() {
    // Repeated every frame, so a switch of tabs takes effect at the next Update. Empty handles
    // leave the instance as it is, and on the administrator tab nothing is repointed.
    if (shown_ == Tab::Constructor) {
        StudioConstructor* c = constructor();
        if (c == nullptr) return;
        layouts::ConstructorScreen& s = c->screen();
        if (s.imageManager) media::ImageManager::instance = s.imageManager;
        if (s.newImageManager) media::NewImageManager::instance = s.newImageManager;
        if (s.constructor) content::ContentConstructor::instance = s.constructor;
    } else if (shown_ == Tab::Second) {
        // A publish of the constructor keeps its status line until it ends.
        if (constructor() != nullptr && constructor()->publishing()) return;
        if (second_.imageManager) media::ImageManager::instance = second_.imageManager;
        if (second_.newImageManager) media::NewImageManager::instance = second_.newImageManager;
        if (second_.constructor) content::NewContentConstructor::instance = second_.constructor;
    }
}

void StudioShell::Update() {
    PointSharedInstances();
    if (driver_ != nullptr) driver_->SetTitle(Title());
    if (ui::Label* doc = documentLabel_.Get()) {
        const StudioConstructor* c = constructor();
        std::string name = c != nullptr && !c->file().empty() ? c->file().filename().string() : "Без имени";
        doc->text = name + (c != nullptr && c->dirty() ? " •" : "");
    }
    // On the other tabs undo and redo are greyed out even if the constructor has steps to undo,
    // since the user could not see what changes.
    const bool onConstructor = shown_ == Tab::Constructor;
    if (ui::Button* b = undoButton_.Get())
        b->interactable = onConstructor && constructor() && constructor()->canUndo();
    if (ui::Button* b = redoButton_.Get())
        b->interactable = onConstructor && constructor() && constructor()->canRedo();

    // The user chose to leave during a publish. The shell quits as soon as the constructor is
    // gone, the publish has ended, or the status line differs from the text noted at the answer,
    // which is taken as the sign that the running request is over. Without a status label it waits
    // for the publish to end.
    if (quitAfterRequest_) {
        StudioConstructor* c = constructor();
        const ui::Label* status = c != nullptr ? c->screen().statusLine.Get() : nullptr;
        const bool moved = status != nullptr && status->text != statusWhenQuitAsked_;
        if (c == nullptr || !c->publishing() || moved) Quit();
    }
}

void StudioShell::Quit() {
    // Set before the engine is told to quit, so that a close request arriving from now on is
    // granted without another question.
    quitting_ = true;
    quitAfterRequest_ = false;
    RememberState();
    engine().Quit();
}

void StudioShell::RememberState() {
    if (!stateFile_.empty()) state_.Save(stateFile_);
}

// Returns true when the chord is used up. F1, and Ctrl+1 to Ctrl+3, work on every tab; the rest
// belong to the constructor tab and are reported as unused elsewhere.
bool StudioShell::HandleShortcut(const sdl::KeyChord& chord) {
    if (dialog_) {
        // A question is open: Escape-like keys do nothing else, and nothing reaches the screens.
        if (chord.key == "f1") CloseDialog();
        return true;
    }
    const std::string k = chord.ToString();
    StudioConstructor* c = constructor();
    if (k == "f1") {
        ShowHelp();
        return true;
    }
    if (k == "ctrl+1" || k == "ctrl+2" || k == "ctrl+3") {
        // The last character picks the tab: "ctrl+3" gives '3' - '1' = 2, the administrator
        // screen.
        Show(static_cast<Tab>(k.back() - '1'));
        return true;
    }
    if (c == nullptr || shown_ != Tab::Constructor) return false;
    if (k == "ctrl+n") {
        // New and open would replace the construction, so they pass through Guard. Ctrl+R is not
        // guarded here because its list does so after a file is picked.
        Guard([self = engine::Handle<StudioShell>(this)] {
            if (self && self->constructor()) self->constructor()->New();
        });
    } else if (k == "ctrl+o") {
        Guard([self = engine::Handle<StudioShell>(this)] {
            if (self) self->ChooseAndOpen();
        });
    } else if (k == "ctrl+r") {
        ShowRecent();
    } else if (k == "ctrl+s") {
        if (c->file().empty())
            ChooseAndSave();
        else
            c->Save();
    } else if (k == "ctrl+shift+s") {
        ChooseAndSave();
    } else if (k == "ctrl+z") {
        c->Undo();
    } else if (k == "ctrl+shift+z" || k == "ctrl+y") {
        c->Redo();
    } else if (k == "delete") {
        c->DeleteSelected();
    } else if (k == "ctrl+p" || k == "f5") {
        c->Publish();
    } else if (chord.key == "left" || chord.key == "right" || chord.key == "up" || chord.key == "down") {
        // The branch tests chord.key rather than the full text, so Shift+Left is matched too and
        // moves by 10. The y axis points up, hence the positive step for the up key.
        const float step = chord.shift ? 10 : 1;
        const Vector2 by = chord.key == "left"    ? Vector2{-step, 0}
                           : chord.key == "right" ? Vector2{step, 0}
                           : chord.key == "up"    ? Vector2{0, step}
                                                  : Vector2{0, -step};
        // Nudge decides whether the key counts as used.
        return c->Nudge(by);
    } else {
        return false;
    }
    return true;
}

// A construction file is accepted on any tab, a picture on the constructor tab alone. With a
// dialog open, drops are ignored, since opening a file could need a question of its own.
void StudioShell::HandleDrop(const std::filesystem::path& file, Vector2 enginePoint) {
    StudioConstructor* c = constructor();
    if (c == nullptr || dialog_) return;
    if (IsConstructionFile(file)) {
        // Switches first, so that a question about unsaved changes appears over the construction
        // it is about.
        Show(Tab::Constructor);
        Guard([self = engine::Handle<StudioShell>(this), file] {
            if (self) self->OpenFile(file);
        });
        return;
    }
    if (!IsPicture(file) || shown_ != Tab::Constructor) return;
    // Onto the single picture or the slideshow: its pictures; anywhere else: the target picture.
    layouts::ConstructorScreen& screen = c->screen();
    // The first match wins, so the single picture comes before the slideshow if they overlap.
    // Hidden templates are skipped: a drop over their place counts as one on the target picture.
    for (layouts::ElementKind kind : {layouts::ElementKind::Single, layouts::ElementKind::Slideshow}) {
        engine::SceneObject* o = screen.Template(kind).object.Get();
        if (o == nullptr || !o->activeInHierarchy()) continue;
        if (!o->transform().ContainsScreenPoint(enginePoint)) continue;
        c->UsePicture(kind == layouts::ElementKind::Single ? StudioConstructor::DroppedPicture::Single
                                                           : StudioConstructor::DroppedPicture::Slide,
                      file);
        return;
    }
    c->UsePicture(StudioConstructor::DroppedPicture::Target, file);
}

// Returns true to let the window close now. Otherwise a dialog is open or has just been opened,
// and leaving happens later through Quit.
bool StudioShell::HandleCloseRequest() {
    if (quitting_) return true;
    StudioConstructor* c = constructor();
    if (dialog_) return false;
    engine::Handle<StudioShell> self(this);
    if (c != nullptr && c->publishing()) {
        Ask("Идёт публикация. Выйти после её текущего запроса? Остальные шаги не будут выполнены.",
            {"Выйти", "Остаться"}, [self](int answer) {
                if (!self || answer != 0) return;
                StudioConstructor* c = self->constructor();
                const ui::Label* status = c != nullptr ? c->screen().statusLine.Get() : nullptr;
                // Noted when the user answers, not when the question appears, so status changes
                // made while the dialog was open do not trigger the quit in Update.
                self->statusWhenQuitAsked_ = status != nullptr ? status->text : std::string();
                self->quitAfterRequest_ = true;
            });
        return false;
    }
    if (c != nullptr && c->dirty()) {
        Guard([self] {
            if (self) self->Quit();
        });
        return false;
    }
    // This path does not go through Quit, so the state is saved here.
    RememberState();
    return true;
}

// Runs the action before returning if there is nothing to lose; otherwise the answer decides: 0
// saves first, 1 goes on without saving, 2 drops the action. If another dialog is already open,
// Ask ignores the question and the action does not run.
void StudioShell::Guard(std::function<void()> then) {
    StudioConstructor* c = constructor();
    if (c == nullptr || !c->dirty()) {
        then();
        return;
    }
    engine::Handle<StudioShell> self(this);
    Ask("В конструкции есть несохранённые изменения. Сохранить их?", {"Сохранить", "Не сохранять", "Отмена"},
        [self, then = std::move(then)](int answer) {
            if (!self || answer == 2) return;
            StudioConstructor* c = self->constructor();
            if (answer == 0 && c != nullptr) {
                if (c->file().empty()) {
                    // Saved through the chooser first; what was asked for runs once the file is written.
                    self->ChooseAndSave();
                    return;
                }
                c->Save();
                if (c->dirty()) return;  // not saved: the status line says why
            }
            then();
        });
}

// Opens the chosen file without a question about unsaved changes; the Ctrl+O branch calls it from
// inside Guard. A cancelled chooser yields no path and changes nothing.
void StudioShell::ChooseAndOpen() {
    if (driver_ == nullptr) return;
    engine::Handle<StudioShell> self(this);
    driver_->gallery().Browse(
        sdl::SdlGalleryPicker::Media::Construction,
        [self](std::optional<std::string> path) {
            if (self && path) self->OpenFile(*path);
        },
        "Открыть конструкцию");
}

void StudioShell::ChooseAndSave() {
    StudioConstructor* c = constructor();
    if (driver_ == nullptr || c == nullptr) return;
    // The suggested name is the current file's, else the one typed on the screen, else the
    // default.
    std::filesystem::path suggested = c->file().empty() ? std::filesystem::path(c->TypedFile()) : c->file();
    std::string name = suggested.filename().string();
    if (name.empty()) name = std::string(StudioConstructor::kDefaultFile);
    // Made absolute first because a bare name such as "a.json" has an empty parent path.
    if (!c->file().empty()) driver_->gallery().SetFolder(std::filesystem::absolute(c->file()).parent_path());
    engine::Handle<StudioShell> self(this);
    driver_->gallery().Browse(
        sdl::SdlGalleryPicker::Media::Construction,
        [self](std::optional<std::string> path) {
            if (self && path && self->constructor()) self->constructor()->Save(*path);
        },
        "Сохранить как", name);
}

// Replaces the construction without asking, so callers go through Guard beforehand.
void StudioShell::OpenFile(const std::filesystem::path& file) {
    if (StudioConstructor* c = constructor()) c->Open(file);
}

void StudioShell::ShowRecent() {
    if (state_.recentFiles.empty()) {
        Ask("Недавних файлов пока нет.", {"Закрыть"}, [](int) {});
        return;
    }
    std::vector<std::string> answers;
    // At most two files get a button, while the question text lists all of them. With five recent
    // files the answers are 0 and 1 for files and 2 for cancel, which the range check below turns
    // away.
    const size_t n = std::min<size_t>(state_.recentFiles.size(), 2);
    for (size_t i = 0; i < n; ++i) answers.push_back(state_.recentFiles[i].filename().string());
    answers.emplace_back("Отмена");
    std::string question = "Недавние файлы:";
    for (const auto& f : state_.recentFiles) question += "\n" + f.string();
    engine::Handle<StudioShell> self(this);
    // A copy, so that the button indices still fit the files if the recent list changes while the
    // dialog is open.
    const std::vector<std::filesystem::path> files(
        state_.recentFiles.begin(), state_.recentFiles.begin() + static_cast<std::ptrdiff_t>(n));
    Ask(question, answers, [self, files](int answer) {
        if (!self || answer < 0 || static_cast<size_t>(answer) >= files.size()) return;
        const std::filesystem::path& file = files[static_cast<size_t>(answer)];
        self->Guard([self, file] {
            if (self) self->OpenFile(file);
        });
    });
}

void StudioShell::ShowHelp() {
    std::string text = "Клавиши:";
    for (const auto& [keys, what] : ShortcutList()) text.append("\n").append(keys).append(" — ").append(what);
    Ask(text, {"Закрыть"}, [](int) {});
}

void StudioShell::CloseDialog() {
    if (engine::SceneObject* d = dialog_.Get()) engine().Destroy(d);
    // Cleared at once, so that a new dialog can be opened straight after this call.
    dialog_ = nullptr;
}

// Returns immediately; the answer function later receives the index of the pressed button. While a
// dialog is open a further question is dropped and its function is never called.
void StudioShell::Ask(const std::string& question, std::vector<std::string> answers,
                      std::function<void(int)> answer) {
    if (canvas_ == nullptr || dialog_) return;
    // A dimmed layer over the whole window takes every pointer, so that nothing under it is touched.
    engine::SceneObject* dim = canvas_->CreateChild("Dialog");
    auto& t = dim->transform();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    auto* shade = dim->AddComponent<ui::Image>();
    shade->color = {0.05f, 0.06f, 0.08f, 0.55f};
    dialog_ = dim;

    const Vector2 size = canvas_->transform().sizeDelta;
    // Counts line breaks, not wrapped lines. Three lines at unit_ = 1 give a text height of 3 * 21
    // + 24 = 87 and a box of 151.
    const int lines = 1 + static_cast<int>(std::count(question.begin(), question.end(), '\n'));
    const float w = std::min(size.x - 24 * unit_, 480 * unit_);
    const float textH = static_cast<float>(lines) * 21 * unit_ + 24 * unit_;
    const float h = textH + 64 * unit_;
    engine::SceneObject* box = layouts::Place(*dim, "Box", {0, 0}, {w, h});
    box->AddComponent<ui::Image>()->color = {0.97f, 0.97f, 0.98f, 1};
    // The box is 64 units taller than the text, so this offset comes to 32 - 8 = 24 upwards: 8
    // units stay free above the text and 56 below it for the buttons.
    ui::Label* text = layouts::AddLabel(*box, "Question", {0, (h - textH) / 2 - 8 * unit_},
                                        {w - 32 * unit_, textH}, question);
    text->fontSize = static_cast<int>(15 * unit_);
    text->color = {0.12f, 0.13f, 0.16f, 1};
    text->alignment = ui::TextAlignment::MiddleLeft;

    // Buttons are up to 150 units wide and shrink to fit one row. In a box of 480, three answers
    // get 464 / 3 - 8, about 146.7 each; two keep 150 and have their centres at -79 and 79.
    const float bw = std::min(150 * unit_, (w - 16 * unit_) / static_cast<float>(answers.size()) - 8 * unit_);
    const float total = static_cast<float>(answers.size()) * (bw + 8 * unit_) - 8 * unit_;
    engine::Handle<StudioShell> self(this);
    // The handlers of all the buttons share one answer function, which lives as long as one of
    // them holds it.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(answer));
    for (size_t i = 0; i < answers.size(); ++i) {
        const float x = -total / 2 + bw / 2 + static_cast<float>(i) * (bw + 8 * unit_);
        ui::Button* b = layouts::AddButton(*box, "Answer" + std::to_string(i), {x, -h / 2 + 30 * unit_},
                                           {bw, 40 * unit_}, answers[i]);
        b->gameObject().GetComponent<ui::Image>()->color =
            i == 0 ? kTabShownColor : engine::Color{0.84f, 0.86f, 0.9f, 1};
        if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>()) {
            label->fontSize = static_cast<int>(14 * unit_);
            label->alignment = ui::TextAlignment::MiddleCenter;
            label->color = i == 0 ? engine::Color{1, 1, 1, 1} : engine::Color{0.12f, 0.13f, 0.16f, 1};
        }
        const int index = static_cast<int>(i);
        b->onClick.Add([self, shared, index] {
            if (!self) return;
            // Closed before the answer runs, because the answer may ask again: picking a recent
            // file leads to Guard, whose question Ask would drop if this dialog were still open.
            self->CloseDialog();
            (*shared)(index);
        });
    }
}

}  // namespace arcon::app
