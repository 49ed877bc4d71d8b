// The folders of src/ and which of them each may include. A folder is a top-level folder of src/, or a
// folder of src/platform/ ("platform/net"); "platform" in a table entry stands for every platform folder.
// The platform sits below everything, no system folder includes the screens (layouts) or the command line,
// and the local services know nothing of the clients they stand in for. A new folder, or a new crossing,
// is added here on purpose, not by accident.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::architecture {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(ARCON_SOURCE_DIR) / "src";

// What each folder may include, besides itself and base (which every folder may include).
const std::map<std::string, std::set<std::string>>& AllowedTable() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"base", {}},
        {"platform", {"platform"}},
        {"elements", {"platform"}},
        {"content", {"platform", "elements"}},
        {"media", {"platform", "elements", "content"}},
        {"editor", {"platform", "elements", "content", "media"}},
        {"recognition", {"platform"}},
        {"vws", {"platform"}},
        {"server", {"platform", "vws", "media"}},
        {"publish", {"platform", "elements", "content", "media", "vws", "server"}},
        {"layouts", {"platform", "elements", "content", "media", "editor", "vws", "server", "publish"}},
        // The local services stand in for the real VWS and content server; they share no code with the
        // clients of those (vws, server, publish), so a fault in one cannot hide one in the other.
        {"local_services", {"platform", "recognition"}},
        // The viewer reads construction files and draws element faces as the constructor screen does.
        {"viewer", {"platform", "recognition", "content", "vws", "server", "layouts"}},
        // The dashboard is a client of the services like any other: never of the local services' code.
        // Its preview of a target's construction is the viewer's drawing, so the page shows what the
        // phone shows; the viewer in turn needs none of the dashboard.
        {"dashboard", {"platform", "content", "vws", "server", "viewer"}},
        {"app",
         {"platform", "elements", "content", "media", "editor", "recognition", "vws", "server", "publish",
          "layouts", "local_services", "viewer", "dashboard"}},
    };
    return table;
}

// The folders of the desktop driver: only the command line may include them.
const std::set<std::string> kOnlyForApp = {"platform/sdl"};

// "platform/net/http_client.h" -> "platform/net"; "vws/csv.h" -> "vws".
std::string FolderOf(const std::string& relative) {
    const fs::path p(relative);
    auto it = p.begin();
    if (it == p.end()) return {};
    std::string first = it->string();
    if (first == "platform" && std::distance(p.begin(), p.end()) > 2) return first + "/" + (++it)->string();
    return first;
}

// The table's name for a folder: "platform" for every platform folder.
std::string TableName(const std::string& folder) {
    return folder.rfind("platform/", 0) == 0 ? "platform" : folder;
}

bool MayInclude(const std::string& from, const std::string& to) {
    if (from == to || to == "base") return true;
    if (kOnlyForApp.contains(to) && from != "app") return false;
    auto entry = AllowedTable().find(TableName(from));
    return entry != AllowedTable().end() && entry->second.contains(TableName(to));
}

struct Crossing {
    std::string file;
    int line = 0;
    std::string included;
};

// Every quoted include of a source file of src/ that names a file of another folder of src/, by folder.
std::map<std::string, std::vector<Crossing>> Crossings(std::set<std::string>* folders) {
    std::map<std::string, std::vector<Crossing>> out;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string relative = fs::relative(entry.path(), kSource).generic_string();
        const std::string folder = FolderOf(relative);
        folders->insert(folder);
        std::ifstream in(entry.path());
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(text, m, include)) continue;
            const std::string included = m[1].str();
            if (included.find('/') == std::string::npos || !fs::exists(kSource / included)) continue;
            if (FolderOf(included) == folder) continue;
            out[folder].push_back({relative, number, included});
        }
    }
    return out;
}

TEST(IncludeBoundariesTest, EveryIncludeCrossesAnAllowedBoundary) {
    std::set<std::string> folders;
    const auto crossings = Crossings(&folders);
    ASSERT_GT(folders.size(), 10u) << "no sources found under " << kSource;
    for (const std::string& folder : folders) {
        EXPECT_TRUE(AllowedTable().contains(TableName(folder)))
            << "src/" << folder << " is not in the table of tests/architecture/include_boundaries_test.cpp: "
            << "add it with the folders it may include";
    }
    for (const auto& [folder, list] : crossings) {
        for (const Crossing& c : list) {
            EXPECT_TRUE(MayInclude(folder, FolderOf(c.included)))
                << "src/" << c.file << ":" << c.line << " includes \"" << c.included << "\": src/" << folder
                << " may not include src/" << FolderOf(c.included);
        }
    }
}

// The table itself keeps the layering: nothing below includes what is above it.
TEST(IncludeBoundariesTest, TheTableKeepsTheLayers) {
    for (const auto& [folder, allowed] : AllowedTable()) {
        if (folder == "platform" || folder == "base") {
            for (const std::string& to : allowed) {
                EXPECT_TRUE(to == "platform") << folder << " -> " << to;
            }
        }
        if (folder != "app") {
            EXPECT_FALSE(allowed.contains("app")) << folder;
        }
        if (folder != "app" && folder != "viewer") {
            EXPECT_FALSE(allowed.contains("layouts")) << folder;
        }
    }
    for (const char* client : {"vws", "server", "publish", "layouts"}) {
        EXPECT_FALSE(MayInclude("local_services", client)) << client;
    }
    EXPECT_FALSE(MayInclude("dashboard", "local_services"));
    EXPECT_FALSE(MayInclude("layouts", "platform/sdl"));
}

// The executables built from src/app and the library they share; what they link together is what the
// folder links.
const std::set<std::string> kAppTargets = {"arcon", "arcon_window", "arcon_cli"};

// Targets a folder builds besides its library, and that library: linking one links the folder.
const std::map<std::string, std::string> kFolderParts = {{"arcon_recognizer", "arcon_recognition"}};

// The arcon_* libraries a folder's CMakeLists.txt links, without the folder's own target; `only` keeps
// those of one target of src/app.
std::set<std::string> DeclaredLibraries(const std::string& folder, const std::string& only = {}) {
    std::ifstream in(kSource / folder / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    // Comments name libraries too.
    body = std::regex_replace(body, std::regex("#[^\n]*"), "");
    const std::string own = "arcon_" + fs::path(folder).filename().string();
    std::set<std::string> out;
    const std::regex call(
        R"(target_link_libraries\s*\(\s*(\w+)([^)]*)\)|arcon_library\s*\(\s*(\w+)([^)]*)\))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].matched ? (*it)[1].str() : "arcon_" + (*it)[3].str();
        if (folder == "app" ? !kAppTargets.contains(target) || (!only.empty() && target != only)
                            : target != own)
            continue;
        std::stringstream args((*it)[1].matched ? (*it)[2].str() : (*it)[4].str());
        std::string word;
        while (args >> word)
            if (word.rfind("arcon_", 0) == 0 && word != own &&
                !(folder == "app" && kAppTargets.contains(word)))
                out.insert(kFolderParts.contains(word) ? kFolderParts.at(word) : word);
    }
    return out;
}

// "platform/net" -> "arcon_net"; "vws" -> "arcon_vws".
std::string LibraryOf(const std::string& folder) { return "arcon_" + fs::path(folder).filename().string(); }

TEST(IncludeBoundariesTest, EachLibraryLinksExactlyTheFoldersItIncludes) {
    std::set<std::string> folders;
    const auto crossings = Crossings(&folders);
    for (const std::string& folder : folders) {
        if (folder == "base" || !fs::exists(kSource / folder / "CMakeLists.txt")) continue;
        std::set<std::string> included;
        if (auto it = crossings.find(folder); it != crossings.end())
            for (const Crossing& c : it->second) included.insert(LibraryOf(FolderOf(c.included)));
        const std::set<std::string> declared = DeclaredLibraries(folder);
        for (const std::string& lib : included) {
            EXPECT_TRUE(declared.contains(lib)) << "src/" << folder << " includes headers of " << lib
                                                << " but its CMakeLists.txt does not link it";
        }
        for (const std::string& lib : declared) {
            EXPECT_TRUE(included.contains(lib)) << "src/" << folder << "/CMakeLists.txt links " << lib
                                                << " but no file of it includes its headers";
        }
    }
}

// The window, font and video libraries stay out of `arcon` itself: only arcon-window, which `arcon studio`
// and `arcon view` hand over to, links them, so the rest of the command line starts without them.
TEST(IncludeBoundariesTest, OnlyTheWindowExecutableLinksTheWindowAndVideoCode) {
    const std::set<std::string> arcon = DeclaredLibraries("app", "arcon");
    ASSERT_TRUE(arcon.contains("arcon_publish")) << "the links of arcon were not found";
    const std::set<std::string> shared = DeclaredLibraries("app", "arcon_cli");
    for (const char* windowLibrary : {"arcon_sdl", "arcon_viewer"}) {
        EXPECT_FALSE(arcon.contains(windowLibrary)) << windowLibrary;
        EXPECT_FALSE(shared.contains(windowLibrary)) << windowLibrary;
        EXPECT_TRUE(DeclaredLibraries("app", "arcon_window").contains(windowLibrary)) << windowLibrary;
    }
}

}  // namespace
}  // namespace arcon::architecture
