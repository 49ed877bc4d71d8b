#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/studio_history.h"
#include "layouts/construction_opener.h"
#include "layouts/constructor_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/ui/input_field.h"
#include "publish/publish_settings.h"

namespace arcon::app {

// The constructor screen of the studio with its file row: an input with the construction file's path
// ("ConstructionFile"), "Открыть" ("OpenFile") and "Сохранить" ("SaveFile"). Opening reads the file
// first and changes nothing when it is bad (the status line says why); a good one replaces the screen by
// a fresh one into which the construction is loaded over the next frames. Saving writes the screen's
// construction with the picture paths relative to the file.
class StudioConstructor : public engine::Component {
public:
    static constexpr std::string_view kDefaultFile = "construction.json";

    // Builds the first screen under the canvas.
    void Start(engine::SceneObject& canvas, publish::PublishSettings settings);

    // Each returns the text it put on the status line.
    std::string Open(const std::filesystem::path& file);
    std::string Save(const std::filesystem::path& file);
    // Saves to the file the construction was opened from or last saved to, else to the typed one.
    std::string Save();
    // A fresh, empty construction.
    std::string New();
    std::string Undo();
    std::string Redo();
    // Removes the selected element, or moves it by (dx, dy) construction-area units.
    std::string DeleteSelected();
    bool Nudge(engine::Vector2 by);
    void Publish();
    // A picture file dropped onto the window: the target picture, the single picture, or a slide added
    // to the slideshow, picked as the user would. True when the pick was started.
    enum class DroppedPicture { Target, Single, Slide };
    bool UsePicture(DroppedPicture as, const std::filesystem::path& picture);

    layouts::ConstructorScreen& screen() { return screen_; }
    bool opening() const;
    bool publishing() const;
    // Unsaved changes since the last open, save or new construction.
    bool dirty() const { return dirty_; }
    // The construction file the window works on; empty for a new, never-saved one.
    const std::filesystem::path& file() const { return file_; }
    bool canUndo() const { return history_.canUndo() && !busy(); }
    bool canRedo() const { return history_.canRedo() && !busy(); }
    // The path typed into the file row.
    std::string TypedFile() const;

    // Runs what the file row's "Открыть" asks for once unsaved changes are saved or given up; without it
    // the file opens at once.
    std::function<void(std::function<void()>)> guard;
    // Told when a file has been opened or saved (for the recent files).
    std::function<void(const std::filesystem::path&)> onFileUsed;

protected:
    void Update() override;

private:
    void Build(const std::string& fileText);
    void ShowStatus(const std::string& text);
    void Rebuild(const std::string& fileText);
    void Restore(const StudioSnapshot& target);
    void Baseline();
    bool busy() const;
    bool Settled() const;

    engine::SceneObject* canvas_ = nullptr;
    publish::PublishSettings settings_;
    layouts::ConstructorScreen screen_;
    engine::Handle<ui::InputField> fileInput_;
    engine::Handle<layouts::ConstructionOpener> opener_;
    ConstructionHistory history_;
    StudioSnapshot saved_;
    std::filesystem::path file_;
    bool dirty_ = false;
    // A load into a fresh screen (open, or a restore that needs one) is under way.
    bool loading_ = false;
    bool baselinePending_ = false;
    int baselineFrames_ = 0;
};

}  // namespace arcon::app
