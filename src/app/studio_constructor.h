#pragma once

#include <filesystem>
#include <string>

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

    // Both return the text they put on the status line.
    std::string Open(const std::filesystem::path& file);
    std::string Save(const std::filesystem::path& file);

    layouts::ConstructorScreen& screen() { return screen_; }
    bool opening() const;

private:
    void Build(const std::string& fileText);
    void ShowStatus(const std::string& text);
    std::string TypedFile() const;

    engine::SceneObject* canvas_ = nullptr;
    publish::PublishSettings settings_;
    layouts::ConstructorScreen screen_;
    engine::Handle<ui::InputField> fileInput_;
    engine::Handle<layouts::ConstructionOpener> opener_;
};

}  // namespace arcon::app
