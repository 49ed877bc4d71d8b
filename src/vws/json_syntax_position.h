#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace arcon::vws {

// Where a JSON text first breaks the JSON syntax: the byte offset, or none when the syntax is sound.
// Used to name the place of a malformed file in its error; the reading itself is the JSON reader's.
std::optional<size_t> JsonSyntaxErrorOffset(std::string_view text);

// "line L, column C" (both from 1) of a byte offset.
std::string LineAndColumn(std::string_view text, size_t offset);

}  // namespace arcon::vws
