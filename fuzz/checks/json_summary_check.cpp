// The JSON reader into the answer and summary records of the target service, and the statistics save
// file reader that walks the text target by target. Reading fails, or gives records whose written form
// reads back the same; the target-by-target reader accepts whatever the whole-text reader accepts and gives
// the same records; the syntax scanner never calls sound text broken and names a place inside the text.
#include <string_view>

#include "checks/fuzz_checks.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "vws/export_data_reader.h"
#include "vws/json_syntax_position.h"
#include "vws/vws_records.h"

namespace arcon::fuzz {
namespace {

// 1 when the text reads as R and its written form reads back the same, 0 when it does not read, -1 when
// the written form does not read back.
template <typename R>
int ReadsBack(std::string_view text) {
    auto record = json::Read<R>(text);
    if (!record) return 0;
    const std::string written = json::Write(*record);
    auto again = json::Read<R>(written);
    return again && SameJson(json::Write(*again), written) ? 1 : -1;
}

}  // namespace

std::string CheckJsonSummary(Input input) {
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    bool sound = false;
    for (int r : {ReadsBack<vws::VtTargetSummary>(text), ReadsBack<vws::VuforiaAccountSummary>(text),
                  ReadsBack<vws::TargetList>(text), ReadsBack<vws::VtTargetResultCode>(text),
                  ReadsBack<vws::VtUploadResultCode>(text), ReadsBack<vws::DuplicatesList>(text),
                  ReadsBack<vws::ErrorResult>(text)}) {
        if (r < 0) return "a record's written form does not read back the same";
        sound = sound || r > 0;
    }

    auto whole = json::Read<vws::VtTargetSummaryExportData>(text);
    auto walked = vws::ReadExportData(text);
    if (whole) {
        sound = true;
        if (!walked)
            return "the save file reader refuses what the record reader reads: " + walked.error().message;
        if (json::Write(*walked) != json::Write(*whole)) return "the save file reader gives other records";
    }
    if (walked && !json::Read<vws::VtTargetSummaryExportData>(json::Write(*walked)))
        return "the records of the save file reader do not write back as JSON";

    if (auto offset = vws::JsonSyntaxErrorOffset(text)) {
        if (sound) return "the syntax scanner calls readable JSON broken";
        if (*offset > text.size()) return "the syntax scanner names a place past the end";
        if (vws::LineAndColumn(text, *offset).empty()) return "no line and column";
    }
    return {};
}

}  // namespace arcon::fuzz
