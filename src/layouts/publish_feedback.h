#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "publish/cloud_up_loading.h"

namespace arcon::layouts {

// Where a publish stands: stage `number` of `total`, named for the user.
struct PublishStage {
    int number = 0;
    int total = 0;
    std::string name;
};

// Follows a publish from the texts it writes to the status line (every one of them, also several in one
// frame) and reports its stages: picture reduction, sign-in, target record, each picture upload, cloud
// target.
class PublishStages {
public:
    // A new publish with this many pictures to upload.
    void Begin(int uploads);
    // The stage after this status text, or none when the text starts no stage.
    std::optional<PublishStage> See(std::string_view statusText);
    int total() const { return 4 + uploads_; }

private:
    int uploads_ = 0;
    int uploaded_ = 0;
};

// The sentence under the status text when a publish ends without success: what went wrong in plain words
// and what to check. Empty for a text that says nothing went wrong.
std::string FailureSentence(std::string_view statusText);

// The publish feedback around the status line: while a publish runs the publish control is disabled and a
// bar with "Шаг n из N: ..." shows the stage (before the first stage, "Проверка имени цели: n из N" while
// the name check reads the names of a large database); at the end a line tells the new target's name and VWS
// id with a control that copies the id, or the plain sentence of the failure.
class PublishFeedback : public engine::Component {
public:
    static constexpr const char* kCopyId = "Копировать id";
    static constexpr const char* kCopied = "Скопировано";

    engine::Handle<publish::CloudUpLoading> uploading;
    engine::Handle<ui::Button> publishButton;
    engine::Handle<engine::SceneObject> bar;
    engine::Handle<engine::SceneObject> barFill;
    engine::Handle<ui::Label> stageLabel;
    engine::Handle<ui::Label> resultLabel;
    engine::Handle<ui::Button> copyButton;
    // Puts a text on the desktop's clipboard; set by the window. Without it the copy control stays hidden.
    std::function<void(const std::string&)> copyToClipboard;

    // Copies the new target's id, as the copy control does.
    void CopyId();
    const std::string& targetId() const { return targetId_; }

protected:
    void Setup() override;
    void Update() override;
    void OnDestroyed() override;

private:
    void Show(const PublishStage& stage);
    // The bar filled to `part` (0..1) with the text over it.
    void ShowBar(float part, const std::string& text);
    void Finish();
    int CountUploads() const;

    PublishStages stages_;
    int listener_ = 0;
    bool listening_ = false;
    bool running_ = false;
    std::string targetName_;
    std::string targetId_;
};

}  // namespace arcon::layouts
