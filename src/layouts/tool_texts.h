#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::layouts {

// How the VWS tool screen shows a target's state: "обработана", "в обработке", "ошибка", whatever the
// service's own word ("success", "processing", "failed"); an empty state reads "неизвестно" and an unknown
// one is kept as the service gave it.
std::string TargetStatusText(std::string_view status);

// A date as the tool screen shows it, 2026-12-25: from "2026-12-25", "2026-12-25T10:00:00Z",
// "2026-12-25 10:00:00" or the statistics' "12/25/2026". Anything else is kept as it is.
std::string ToolDateText(std::string_view date);

// A short Russian cause for an error of the VWS tool or of its record, saying what to check; the error's
// own (English) message goes to the debug log, not to the screen.
std::string ToolReason(const Error& error);

}  // namespace arcon::layouts
