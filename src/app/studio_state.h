#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arcon::app {

// What the window remembers between runs: the construction files used last (newest first) and the
// gallery folder browsed last. Kept in $XDG_STATE_HOME/arcon/studio.json (else ~/.local/state/arcon); a
// missing or unreadable file is an empty state, never an error that stops the window.
struct StudioState {
    static constexpr size_t kMaxRecent = 10;

    std::vector<std::filesystem::path> recentFiles;
    std::filesystem::path galleryFolder;

    static std::filesystem::path DefaultFile();
    static StudioState Load(const std::filesystem::path& file);
    // Written whole or not at all; false when it could not be written.
    bool Save(const std::filesystem::path& file) const;
    // Puts the file first (absolute), dropping an older entry of it and the oldest past the limit.
    void AddRecent(const std::filesystem::path& file);
};

}  // namespace arcon::app
