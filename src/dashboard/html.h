#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arcon::dashboard {

// The text with &, <, >, " and ' as character references: safe inside elements and quoted attributes.
std::string Escape(std::string_view text);
// A number with its thousands set apart by a narrow no-break space, as Russian texts write them.
std::string Grouped(int64_t value);

}  // namespace arcon::dashboard
