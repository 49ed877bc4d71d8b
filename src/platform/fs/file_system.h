#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::fs {

using Path = std::filesystem::path;

// The application's data folder: ./arcon-data unless the settings name another (ARCON_DATA).
Path DataFolder();
void SetDataFolder(Path folder);

bool Exists(const Path& path);
// Creates the folder and any missing parents; an existing folder is fine.
Result<void> CreateFolders(const Path& folder);

// Whole-file reading. A missing file is NotFound; other failures are Io.
Result<std::string> ReadText(const Path& file);
// The lines of a text file, without their line ends ("\n" or "\r\n"); a last line without a line end
// counts, an empty last line after the final line end does not.
Result<std::vector<std::string>> ReadLines(const Path& file);

// Whole-file writing, always atomic: the text goes to a temporary file in the same folder, is flushed to
// the disk and then renamed over the file, so the file holds either the old or the new text, never a
// part. An existing file keeps its permissions. The folder must exist.
Result<void> WriteText(const Path& file, std::string_view text);
// Each line followed by "\n".
Result<void> WriteLines(const Path& file, const std::vector<std::string>& lines);

}  // namespace arcon::fs
