#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/studio_constructor.h"
#include "app/studio_state.h"
#include "layouts/admin_tool_screen.h"
#include "layouts/second_generation_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/sdl/input_script.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace arcon::sdl {
class SdlDriver;
}

namespace arcon::app {

// The studio window's frame around its three screens: a tab bar ("Конструктор", "Второе поколение",
// "Администратор") with undo and redo controls, the document's name with a mark for unsaved changes,
// the keyboard shortcuts, files dropped onto the window, the file chooser for open and save, the recent
// files, the questions asked before work is lost, the list of shortcuts (F1), and the window's title.
class StudioShell : public engine::Component {
public:
    enum class Tab { Constructor, Second, Admin };

    struct Screens {
        engine::Handle<engine::SceneObject> constructor;
        engine::Handle<engine::SceneObject> second;
        engine::Handle<engine::SceneObject> admin;
    };

    // Builds the tab bar over `canvas`; the screens go into `screenArea()` (built here too).
    void Build(engine::SceneObject& canvas, sdl::SdlDriver& driver, StudioState state,
               std::filesystem::path stateFile);
    engine::SceneObject& screenArea() { return *screenArea_.Get(); }
    void SetScreens(Screens screens, engine::Handle<StudioConstructor> constructor,
                    layouts::SecondGenerationScreen second, layouts::AdminToolScreen admin);
    void Show(Tab tab);
    Tab shown() const { return shown_; }

    // The window's title: "arcon studio — NAME" with " •" while there are unsaved changes.
    std::string Title() const;
    bool HandleShortcut(const sdl::KeyChord& chord);
    void HandleDrop(const std::filesystem::path& file, engine::Vector2 enginePoint);
    // False while the window should stay open (a question is asked, or a publish is being waited for).
    bool HandleCloseRequest();

    // The shortcuts and what they do, as F1 lists them.
    static const std::vector<std::pair<std::string, std::string>>& ShortcutList();

protected:
    void Update() override;

private:
    // Asks the question with up to three answers; `answer` gets the index of the one chosen.
    void Ask(const std::string& question, std::vector<std::string> answers, std::function<void(int)> answer);
    void CloseDialog();
    // Runs `then` once the construction's unsaved changes are saved or given up, asking first.
    void Guard(std::function<void()> then);
    void ChooseAndOpen();
    void ChooseAndSave();
    void OpenFile(const std::filesystem::path& file);
    void ShowRecent();
    void ShowHelp();
    void Quit();
    void RememberState();
    void PointSharedInstances();
    StudioConstructor* constructor() const { return constructor_.Get(); }

    sdl::SdlDriver* driver_ = nullptr;
    engine::SceneObject* canvas_ = nullptr;
    engine::Handle<engine::SceneObject> screenArea_;
    engine::Handle<engine::SceneObject> dialog_;
    engine::Handle<ui::Label> documentLabel_;
    engine::Handle<ui::Button> undoButton_;
    engine::Handle<ui::Button> redoButton_;
    std::vector<engine::Handle<ui::Button>> tabButtons_;
    Screens screens_;
    engine::Handle<StudioConstructor> constructor_;
    layouts::SecondGenerationScreen second_;
    layouts::AdminToolScreen admin_;
    Tab shown_ = Tab::Constructor;
    Tab previous_ = Tab::Constructor;
    StudioState state_;
    std::filesystem::path stateFile_;
    float unit_ = 1;
    // Quitting was confirmed during a publish: the window closes once the status line moves on (the
    // request under way has ended) or the publish ends.
    bool quitAfterRequest_ = false;
    std::string statusWhenQuitAsked_;
    bool quitting_ = false;
};

}  // namespace arcon::app
