#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "layouts/construction_file.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/png_codec.h"

namespace arcon {
namespace {

namespace stdfs = std::filesystem;

// Where the script drops the VK element, in window pixels from the top-left corner, and where the element
// waits before it is placed (the first cell of the construction area's template grid).
constexpr int kDropX = 400;
constexpr int kDropY = 300;
constexpr int kHomeX = 79;
constexpr int kHomeY = 335;
constexpr int kPatch = 12;

struct Shot {
    graphics::DecodedPicture picture;

    // Most of the square around a point in the VK element's blue; its white caption covers the rest.
    bool VkBlueAt(int cx, int cy) const {
        int blue = 0;
        int n = 0;
        for (int y = cy - kPatch; y <= cy + kPatch; ++y) {
            for (int x = cx - kPatch; x <= cx + kPatch; ++x) {
                const int row = picture.height - 1 - y;  // rows are stored bottom first
                const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(row) * picture.width + x) * 3;
                if (p[0] < 30 && std::abs(p[1] - 119) < 30 && p[2] > 225) ++blue;
                ++n;
            }
        }
        return blue * 2 > n;
    }
    size_t DistinctColours() const {
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
            colours.insert(picture.pixels[i] << 16 | picture.pixels[i + 1] << 8 | picture.pixels[i + 2]);
        }
        return colours.size();
    }
};

Shot Load(const stdfs::path& file) {
    auto bytes = fs::ReadText(file);
    EXPECT_TRUE(bytes.has_value()) << file;
    if (!bytes) return {};
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    auto picture = graphics::DecodePng(data, 3);
    EXPECT_TRUE(picture.has_value()) << file;
    if (!picture) return {};
    return {std::move(*picture)};
}

std::string Quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

// Runs the studio under Xvfb with the smoke script: the target is picked from a gallery of the sample
// pictures, a VK link is placed, its link typed, the element dragged and the construction published against
// the embedded local services; the script itself fails the run unless the status line reads "Успех".
TEST(StudioSmoke, PlacesDragsAndPublishesThroughTheWindow) {
    const stdfs::path dir = stdfs::path(ARCON_BINARY_DIR) / "studio-smoke";
    stdfs::remove_all(dir);
    const stdfs::path gallery = dir / "gallery";
    stdfs::create_directories(gallery);
    ASSERT_EQ(std::system((Quoted(ARCON_PICTURES_TOOL) + " " + Quoted(gallery) + " > /dev/null").c_str()), 0);

    const stdfs::path screenshot = dir / "studio-smoke.png";
    const stdfs::path log = dir / "studio.log";
    // D-Bus and the X server's GL driver keep a few allocations past exit; under the sanitizer build the
    // leak check would blame arcon for them, while every other check stays on.
    const std::string command = fmt::format(
        "cd {} && ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" {} -a -s '-screen 0 "
        "1280x1024x24' {} studio --gallery {} --data {} --script {} "
        "--screenshot {} "
        "--verbose > {} 2>&1",
        Quoted(dir), Quoted(ARCON_XVFB_RUN), Quoted(ARCON_EXECUTABLE), Quoted(gallery), Quoted(dir / "data"),
        Quoted(ARCON_STUDIO_SCRIPT), Quoted(screenshot), Quoted(log));
    const int status = std::system(command.c_str());
    auto output = fs::ReadText(log);
    ASSERT_EQ(status, 0) << (output ? *output : "no log");

    const Shot before = Load(dir / "before-drag.png");
    const Shot after = Load(dir / "after-drag.png");
    const Shot final = Load(screenshot);
    ASSERT_EQ(final.picture.width, 540);
    ASSERT_EQ(final.picture.height, 960);

    EXPECT_GT(final.DistinctColours(), 1000u) << "the window looks blank";
    // Placed, the element stands at its home over the target picture; dragged, it stands where it was
    // dropped.
    EXPECT_TRUE(before.VkBlueAt(kHomeX, kHomeY));
    EXPECT_FALSE(before.VkBlueAt(kDropX, kDropY));
    EXPECT_FALSE(after.VkBlueAt(kHomeX, kHomeY));
    EXPECT_TRUE(after.VkBlueAt(kDropX, kDropY));
    EXPECT_TRUE(final.VkBlueAt(kDropX, kDropY));
    EXPECT_FALSE(final.VkBlueAt(kHomeX, kHomeY));
    ASSERT_TRUE(output.has_value());
    EXPECT_NE(output->find("\"vkLink\":\"https://vk.com/arcon_studio\""), std::string::npos);
}

// Opens the sample construction with --open and saves it back through the window's controls: the saved file
// holds the same construction.
TEST(StudioSmoke, OpensAndSavesAConstructionFile) {
    const stdfs::path dir = stdfs::path(ARCON_BINARY_DIR) / "studio-open-save";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir / "pictures");
    ASSERT_EQ(
        std::system((Quoted(ARCON_PICTURES_TOOL) + " " + Quoted(dir / "pictures") + " > /dev/null").c_str()),
        0);
    stdfs::copy_file(ARCON_EXAMPLE_CONSTRUCTION, dir / "poster.json");
    auto original = layouts::LoadConstruction(dir / "poster.json");
    ASSERT_TRUE(original) << original.error().message;

    const stdfs::path log = dir / "studio.log";
    const std::string command = fmt::format(
        "cd {} && ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" {} -a -s '-screen 0 "
        "1280x1024x24' {} studio --data {} --open poster.json --script {} > {} 2>&1",
        Quoted(dir), Quoted(ARCON_XVFB_RUN), Quoted(ARCON_EXECUTABLE), Quoted(dir / "data"),
        Quoted(ARCON_OPEN_SAVE_SCRIPT), Quoted(log));
    const int status = std::system(command.c_str());
    auto output = fs::ReadText(log);
    ASSERT_EQ(status, 0) << (output ? *output : "no log");
    EXPECT_GT(Load(dir / "opened.png").DistinctColours(), 1000u) << "the opened construction looks blank";

    auto saved = layouts::LoadConstruction(dir / "poster.json");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->targetPicture, original->targetPicture);
    EXPECT_EQ(saved->targetName, original->targetName);
    EXPECT_EQ(saved->singlePicture, original->singlePicture);
    EXPECT_EQ(saved->slides, original->slides);
    ASSERT_EQ(saved->elements.size(), original->elements.size());
    for (size_t i = 0; i < saved->elements.size(); ++i) {
        SCOPED_TRACE(i);
        const layouts::ConstructionElement& a = saved->elements[i];
        const layouts::ConstructionElement& b = original->elements[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.link, b.link);
        EXPECT_EQ(a.text, b.text);
        EXPECT_NEAR(a.position.x, b.position.x, 0.01);
        EXPECT_NEAR(a.position.y, b.position.y, 0.01);
        EXPECT_NEAR(a.scale, b.scale, 1e-3);
        EXPECT_NEAR(a.rotation, b.rotation, 1e-3);
    }
}

// Runs the studio under Xvfb in `dir` with a script and extra arguments and environment; the window's
// state file stays in the folder. The run's output, or a failure naming the exit status.
std::string RunStudio(const stdfs::path& dir, const std::string& script, const std::string& args,
                      const std::string& env = {}) {
    const stdfs::path log = dir / "studio.log";
    const std::string command = fmt::format(
        "cd {} && XDG_STATE_HOME={} {} ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" {} "
        "-a -s "
        "'-screen 0 1280x1024x24' {} studio --data {} --script {} {} > {} 2>&1",
        Quoted(dir), Quoted(dir / "state"), env, Quoted(ARCON_XVFB_RUN), Quoted(ARCON_EXECUTABLE),
        Quoted(dir / "data"), Quoted(script), args, Quoted(log));
    const int status = std::system(command.c_str());
    auto output = fs::ReadText(log);
    EXPECT_EQ(status, 0) << (output ? *output : "no log");
    return output ? *output : std::string();
}

// Place, move and scale an element, undo three steps and redo one: the construction saved with Ctrl+S is
// the placed element at its home, on the dropped target picture, and the unsaved mark is gone.
TEST(StudioHabits, UndoRedoAndSaveWithShortcuts) {
    const stdfs::path dir = stdfs::path(ARCON_BINARY_DIR) / "studio-undo";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    ASSERT_EQ(std::system((Quoted(ARCON_PICTURES_TOOL) + " " + Quoted(dir) + " > /dev/null").c_str()), 0);
    RunStudio(dir, ARCON_UNDO_SCRIPT, "--gallery " + Quoted(dir));

    auto saved = layouts::LoadConstruction(dir / "construction.json");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->targetPicture, dir / "target.png");
    ASSERT_EQ(saved->elements.size(), 1u);
    const layouts::ConstructionElement& vk = saved->elements[0];
    EXPECT_EQ(vk.kind, layouts::ElementKind::Vk);
    // The home of the first template; undone, the move and the scale are gone.
    EXPECT_NEAR(vk.position.x, -400, 0.01);
    EXPECT_NEAR(vk.position.y, 300, 0.01);
    EXPECT_NEAR(vk.scale, 1, 1e-3);
    EXPECT_NEAR(vk.rotation, 0, 1e-3);
}

// The tab bar reaches the administrator gate; "Выйти" after a login brings the gate back and clears the
// password; "Назад" returns to the constructor.
TEST(StudioHabits, TabsReachTheToolAndLogOutReturnsToTheGate) {
    const stdfs::path dir = stdfs::path(ARCON_BINARY_DIR) / "studio-tabs";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    const std::string hashCommand = fmt::format("printf 'secret-password' | {} admin hash-password > {}",
                                                Quoted(ARCON_EXECUTABLE), Quoted(dir / "hash"));
    ASSERT_EQ(std::system(hashCommand.c_str()), 0);
    auto hash = fs::ReadText(dir / "hash");
    ASSERT_TRUE(hash);
    std::string h = *hash;
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    RunStudio(dir, ARCON_TABS_SCRIPT, "",
              fmt::format("ARCON_ADMIN_LOGINS=admin,other ARCON_ADMIN_PASSWORD_HASH='{}'", h));
}

// Without a display the window says so in one line and exits 1 at once.
TEST(StudioHabits, NoDisplayIsOneLineAndExitOne) {
    const stdfs::path dir = stdfs::path(ARCON_BINARY_DIR) / "studio-no-display";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    const std::string command = fmt::format(
        "cd {} && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 {} studio "
        "--data {} > {} 2>&1",
        Quoted(dir), Quoted(ARCON_EXECUTABLE), Quoted(dir / "data"), Quoted(dir / "out"));
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    auto out = fs::ReadText(dir / "out");
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("arcon studio: no display"), std::string::npos) << *out;
    EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), 1) << *out;
}

}  // namespace
}  // namespace arcon
