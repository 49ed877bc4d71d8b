#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace arcon::local_services {

using SystemTime = std::chrono::system_clock::time_point;

// "Tue, 10 Dec 2019 08:05:09 GMT": the RFC 1123 form that request "date" headers carry.
std::string FormatHttpDate(SystemTime t);
// Strict reading of that form: fixed field widths, English names, the zone GMT, a valid calendar date
// (the day name is not checked against the date). Anything else has no value.
std::optional<SystemTime> ParseHttpDate(std::string_view text);

// "2019-12-10" in UTC.
std::string FormatIsoDay(SystemTime t);
// "2019-12-10 08:05:09" in UTC.
std::string FormatIsoDateTime(SystemTime t);

// The UTC month of a time as year * 12 + (month - 1), so that the previous month is one less.
int MonthIndex(SystemTime t);

}  // namespace arcon::local_services
