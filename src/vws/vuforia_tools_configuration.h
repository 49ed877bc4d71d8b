#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/fs/file_system.h"
#include "vws/vws_records.h"

namespace arcon::vws {

// The VWS tool's persistent record: the server keys, a window setting, the database summary and one
// summary per known target with its recognition history. It lives in a data file in the data folder.
// The two keys are settings of the installation: they are filled in when the record is loaded and are
// never written to any file.
class VuforiaToolsConfiguration {
public:
    static constexpr const char* kDataFileName = "VuforiaToolsConfiguration.json";
    static constexpr const char* kStatisticsFolder = "Resources/VuforiaToolsData";

    std::string accessKey;  // secret
    std::string secretKey;  // secret
    bool wideMode = false;
    VuforiaAccountSummary accountSummary;
    std::vector<VtTargetSummary> targetSummaryList;
    // The list is the whole database as of its last listing, kept so since: the statistics may be saved
    // over it. False before the first listing, and after a change whose refresh failed.
    bool targetListComplete = false;

    // The data file: <data folder>/VuforiaToolsConfiguration.json.
    static fs::Path DataFile();
    // Reads the stored fields from the data file (a missing file gives a new record) and takes the two
    // keys as given. A malformed data file is an error naming the file and the place, and is left as it
    // is.
    static Result<VuforiaToolsConfiguration> Load(std::string accessKey, std::string secretKey);
    // Writes the stored fields (all but the keys, in declaration order) to the data file, atomically.
    Result<void> Store() const;

    // The record's editing form as text: the keys only as set or not set, never their value.
    std::string EditingForm() const;

    // The statistics files, under <data folder>/Resources/VuforiaToolsData/, named after the database.
    fs::Path SaveFilePath() const;
    fs::Path CsvPath() const;
    fs::Path TransposeCsvPath() const;

    // Adds today's sample to every target of the summary list, merging with the saved history, and
    // rewrites the save file.
    Result<void> SaveRecoData();
    // Writes the CSV (one row per date, newest first; one column per target) from the save file, then the
    // transposed CSV.
    Result<void> ExportToCSV() const;
    // Writes the transposed CSV (one row per target) from the CSV.
    Result<void> ExportTransposeCSV() const;

private:
    // The database name as a file name prefix: a path separator in it cannot lead elsewhere.
    std::string FilePrefix() const;
};

}  // namespace arcon::vws
