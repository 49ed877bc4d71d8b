/*
 * Keeps the window's small memory as one JSON file. Load starts from an empty state and fills in
 * what it can read, AddRecent changes the list in memory only, and Save writes both fields back,
 * so an added file lasts only once Save has run. Load and AddRecent both hold the list to
 * kMaxRecent entries.
 */
#include "app/studio_state.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/fs/file_system.h"
#include "platform/json/value.h"

namespace arcon::app {

namespace {

// AddRecent finds duplicates by comparing paths, so "a/../b.json" and "b.json" must come out
// alike. Symbolic links are not resolved, and a path that cannot be made absolute is normalised as
// given.
std::filesystem::path Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

}  // namespace

std::filesystem::path StudioState::DefaultFile() {
    // The XDG rules allow only an absolute path here; a relative one is ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
        return std::filesystem::path(state) / "arcon" / "studio.json";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") / ".local" / "state" /
           "arcon" / "studio.json";
}

StudioState StudioState::Load(const std::filesystem::path& file) {
    StudioState s;
    auto text = fs::ReadText(file);
    if (!text) return s;
    auto value = json::Parse(*text);
    if (!value || !value->IsObject()) return s;
    if (const json::Value* recent = value->Find("recentFiles")) {
        for (const json::Value& entry : recent->AsArray())
            if (entry.IsString() && !entry.AsString().empty() && s.recentFiles.size() < kMaxRecent)
                s.recentFiles.emplace_back(entry.AsString());
    }
    if (const json::Value* folder = value->Find("galleryFolder"); folder != nullptr && folder->IsString())
        s.galleryFolder = folder->AsString();
    return s;
}

bool StudioState::Save(const std::filesystem::path& file) const {
    json::Value root;
    json::Value recent = json::Value::Array{};
    for (const std::filesystem::path& p : recentFiles) recent.Append(p.string());
    root.Set("recentFiles", std::move(recent));
    root.Set("galleryFolder", galleryFolder.string());
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return fs::WriteText(file, json::ToJson(root) + "\n").has_value();
}

void StudioState::AddRecent(const std::filesystem::path& file) {
    const std::filesystem::path a = Absolute(file);
    // Removing comes before inserting: reopening the seventh of ten files moves it to the front
    // and pushes none out.
    recentFiles.erase(std::remove(recentFiles.begin(), recentFiles.end(), a), recentFiles.end());
    recentFiles.insert(recentFiles.begin(), a);
    if (recentFiles.size() > kMaxRecent) recentFiles.resize(kMaxRecent);
}

}  // namespace arcon::app
