#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arcon::vws {

// The JSON body of a target update, built from its fragments: a member whose value is absent is left
// out (an empty text counts as present). Name and metadata are escaped as JSON string contents, with
// every character outside printable ASCII as a \u escape, so the body is pure ASCII.
std::string BuildTargetUpdateBody(const std::optional<std::string>& targetName, float width,
                                  const std::optional<std::string>& imageBase64, bool active,
                                  const std::optional<std::string>& metaData);

// Width as the update body writes it: the shortest decimal that reads back as the same float (1, 0.5).
std::string FormatWidth(float width);

}  // namespace arcon::vws
