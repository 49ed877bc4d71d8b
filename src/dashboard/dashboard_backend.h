#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vws/vws_records.h"

namespace arcon::dashboard {

// The background work of the dashboard: at most one at a time.
struct JobState {
    enum class Kind { None, Refresh, SaveStatistics };
    Kind kind = Kind::None;
    bool running = false;
    size_t done = 0;
    size_t total = 0;
    // Set when the last job ended: its outcome in the page's words.
    std::string outcome;
    bool failed = false;
};

enum class CsvKind { ByDate, ByTarget };

struct CsvFile {
    std::string fileName;
    std::string text;
};

// What the pages read and change: the cloud database through the VWS tool, the statistics files.
// Implementations are safe to call from several threads.
class DashboardBackend {
public:
    virtual ~DashboardBackend() = default;

    virtual Result<vws::VuforiaAccountSummary> AccountSummary() = 0;
    // The summary list as last read from the service, without histories.
    virtual std::vector<vws::VtTargetSummary> Targets() = 0;
    // One target's fresh summary from the service.
    virtual Result<vws::VtTargetSummary> Target(std::string_view id) = 0;
    // The target's saved recognition history, oldest first; empty when it has none.
    virtual Result<std::vector<vws::RecoRecord>> History(std::string_view id) = 0;

    virtual Result<void> SetActive(std::string_view id, bool active) = 0;
    virtual Result<void> Rename(std::string_view id, std::string_view name) = 0;
    virtual Result<void> Delete(std::string_view id) = 0;

    // Starts a job unless one runs; false when one already runs.
    virtual bool StartJob(JobState::Kind kind) = 0;
    virtual JobState Job() = 0;

    // Exports both CSV files from the save file and returns the one asked for.
    virtual Result<CsvFile> Csv(CsvKind kind) = 0;

    // The picture the content server holds for the cloud target named `name` (the record whose cloud
    // target is that name or `id`): the encoded file (JPEG or PNG) as stored. NotFound when no record
    // holds it, Unsupported when no content server is set up.
    virtual Result<std::string> ContentPicture(std::string_view id, std::string_view name) {
        (void)id, (void)name;
        return Fail(ErrorCode::Unsupported, "сервер контента не настроен");
    }
    // The encoded file (JPEG or PNG) of content picture `fileId` (a target file of the content server).
    // NotFound when the server has no such file, Unsupported when no content server is set up.
    virtual Result<std::string> ContentFile(int32_t fileId) {
        (void)fileId;
        return Fail(ErrorCode::Unsupported, "сервер контента не настроен");
    }
    // The application metadata (Base64) of target `id` as the recognition service gives it for a query
    // with `picture`: NotFound when no match is that target or it has no metadata.
    virtual Result<std::string> QueryMetadata(std::string_view id, std::string_view picture) {
        (void)id, (void)picture;
        return Fail(ErrorCode::Unsupported, "служба распознавания не настроена");
    }
};

}  // namespace arcon::dashboard
