#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/task.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "vws/vuforia_tools.h"
#include "vws/vws_records.h"

namespace arcon::layouts {

// The VWS tool screen's controller: the target list of the database with a summary per target and a delete
// control each, the database summary, and the statistics commands. The tool's requests block, so the work
// is spread over the frames of a task, one request at a time at the tool's listing rate, with a progress
// text between them. Only the first kMaxListed targets are shown; the statistics cover every target.
// Starts listing when it is first set up (its screen is shown).
class VwsTargetList : public engine::Component {
public:
    static constexpr size_t kMaxListed = 50;
    static constexpr float kRowHeight = 120;
    static constexpr std::string_view kDeleteCaption = "Удалить";
    static constexpr std::string_view kConfirmCaption = "Точно удалить?";

    struct Row {
        vws::VtTargetSummary summary;  // target_id is set even when the summary could not be read
        bool summaryRead = false;
        engine::Handle<engine::SceneObject> object;
        engine::Handle<ui::Button> deleteButton;
        bool armed = false;  // the delete control asks for a second press
    };

    engine::Handle<vws::VuforiaTools> tools;
    engine::Handle<ui::Label> databaseLabel;
    engine::Handle<ui::Label> progressLabel;
    engine::Handle<ui::Label> saveFileLabel;
    engine::Handle<ui::Label> csvLabel;
    engine::Handle<ui::Label> transposeCsvLabel;
    // The rows go under it, top-down.
    engine::Handle<engine::SceneObject> listContent;
    // Why the tool's record could not be read; the statistics commands are refused while it is set, so the
    // record on disk stays as it is.
    std::optional<std::string> recordError;

    void Refresh();
    // The first press arms the row's control, the second deletes the target.
    void PressDelete(const std::string& targetId);
    // Reads the summary of every target of the database, adds today's counts to the save file and keeps
    // the list in the tool's record.
    void SaveStatistics();
    // Writes both CSV files from the save file.
    void ExportStatistics();

    const std::vector<Row>& rows() const { return rows_; }
    const Row* FindRow(const std::string& targetId) const;
    // Targets in the database at the last listing.
    size_t totalTargets() const { return total_; }
    bool busy() const { return busy_; }

protected:
    void Setup() override;

private:
    engine::Task List();
    engine::Task Statistics();
    engine::Task Pace();
    Result<std::vector<std::string>> TargetIds();
    Result<vws::VtTargetSummary> Summary(const std::string& targetId);
    void AddRow(Row row);
    void LayOut();
    void Progress(const std::string& text);
    bool RefuseWhileBusy();
    void Disarm();

    std::vector<Row> rows_;
    size_t total_ = 0;
    bool busy_ = false;
    double lastRequest_ = -1;
};

}  // namespace arcon::layouts
