#pragma once

#include <string_view>

#include "base/error.h"
#include "vws/vws_records.h"

namespace arcon::vws {

// Reads the JSON of a VtTargetSummaryExportData (the statistics save file) one target at a time, so that
// ten years of daily samples never need a parse of the whole text at once. Same rules as the record
// reader: unknown keys are ignored, absent fields stay at their zero value. A syntax error is reported with
// its line and column, a bad value with its field path.
Result<VtTargetSummaryExportData> ReadExportData(std::string_view text);

}  // namespace arcon::vws
