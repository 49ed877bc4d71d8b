#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "layouts/construction_file.h"
#include "layouts/constructor_screen.h"

namespace arcon::layouts {

// The construction a constructor screen shows: the target picture and the name publishing would use, each
// placed element (in drawing order, so that loading stacks them the same way) with its link or text,
// anchored position, uniform scale and rotation (in (-180, 180]), and the single picture and slides when
// their elements are placed. Positions and angles are rounded to thousandths. An error says what keeps the
// screen from making a construction file (no target picked, an element outside the area, ...).
Result<Construction> CaptureConstruction(ConstructorScreen& screen);

// The construction file text, with the picture paths relative to `folder` (the folder of the file).
std::string WriteConstruction(const Construction& construction, const std::filesystem::path& folder);

// Writes the construction file atomically. It is first read back as a construction file would be, so a
// construction that could not be opened again is refused and nothing is written.
Result<void> SaveConstruction(const Construction& construction, const std::filesystem::path& file);

}  // namespace arcon::layouts
