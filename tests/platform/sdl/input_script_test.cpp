/*
 * Runs input scripts from text to host calls without a window. PlayerFor hands the text to
 * ParseScript and wraps the commands in a ScriptPlayer; Play then ticks the player against a
 * FakeHost, which answers lookups from its maps and logs the input it receives. Play keeps the
 * host's frame number in step with the ticks, so an expected log pins down the timing of calls as
 * well as their order. Tests change the maps between ticks to imitate a screen that changes while
 * a command is waiting. The parser tests read the commands or the error message directly.
 */
#include "platform/sdl/input_script.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace arcon::sdl {
namespace {

using engine::Vector2;
using Kind = ScriptCommand::Kind;

// Records what the player does, one string per call, tagged with the frame it came in.
class FakeHost : public ScriptHost {
public:
    // Centres by object name. A name that is not here counts as not on screen, so a test can make
    // an object appear by adding it between ticks.
    std::map<std::string, Vector2> objects;
    std::map<std::string, Vector2> galleryFiles;
    std::vector<std::string> shownTexts;
    std::vector<std::string> calls;
    std::map<std::string, engine::Rect> bounds;
    Vector2 size{1000, 500};
    // The player knows nothing of this number. Play or the test's own loop must advance it
    // together with Tick, or the tags in `calls` are wrong.
    int frame = 0;

    // Logs the call but leaves `size` alone, so region fractions still refer to the old window
    // after a resize command.
    void Resize(int w, int h) override { Record(fmt::format("resize {} {}", w, h)); }
    std::optional<engine::Rect> ObjectBounds(const std::string& name) override {
        auto it = bounds.find(name);
        if (it == bounds.end()) return std::nullopt;
        return it->second;
    }
    Vector2 OutputSize() override { return size; }

    std::optional<Vector2> ObjectCenter(const std::string& name) override { return Find(objects, name); }
    std::optional<Vector2> GalleryItemCenter(const std::string& file) override {
        return Find(galleryFiles, file);
    }
    std::optional<Vector2> GalleryCancelCenter() override { return std::nullopt; }
    // Matches a whole entry, not a part of one: a script expecting "Успех" needs exactly that
    // string in the list.
    bool TextShown(const std::string& text) override {
        return std::find(shownTexts.begin(), shownTexts.end(), text) != shownTexts.end();
    }
    // The first number is the pointer: clicks and drags arrive as -1, the two fingers of a pinch
    // as 0 and 1. Whole coordinates print without a decimal point, which the expected strings rely
    // on.
    void PointerDown(int f, Vector2 p) override { Record(fmt::format("down {} {} {}", f, p.x, p.y)); }
    void PointerMove(int f, Vector2 p) override { Record(fmt::format("move {} {} {}", f, p.x, p.y)); }
    void PointerUp(int f, Vector2 p) override { Record(fmt::format("up {} {} {}", f, p.x, p.y)); }
    void Wheel(float n) override { Record(fmt::format("wheel {}", n)); }
    // Keys are logged by their enum number, so reordering KeyCode changes the expected strings,
    // such as "keydown 2" for return.
    void KeyDown(input::KeyCode k) override { Record(fmt::format("keydown {}", static_cast<int>(k))); }
    void KeyUp(input::KeyCode k) override { Record(fmt::format("keyup {}", static_cast<int>(k))); }
    void Text(const std::string& t) override { Record("text " + t); }
    void Paste(const std::string& t) override { Record("paste " + t); }
    Result<void> Screenshot(const std::string& path) override {
        Record("screenshot " + path);
        return {};
    }
    void Quit() override { Record("quit"); }

private:
    // An absent name becomes nullopt and not a zero point, because a click at 0, 0 would hide the
    // fact that the object is missing.
    static std::optional<Vector2> Find(const std::map<std::string, Vector2>& m, const std::string& k) {
        auto it = m.find(k);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    void Record(const std::string& s) { calls.push_back(fmt::format("{}: {}", frame, s)); }
};

ScriptPlayer PlayerFor(std::string_view text) {
    auto commands = ParseScript(text);
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a parse error
    // the player gets an empty script, and the test goes on with the failure already noted.
    EXPECT_TRUE(commands.has_value()) << (commands ? "" : commands.error().message);
    return ScriptPlayer(commands ? std::move(*commands) : std::vector<ScriptCommand>{});
}

// Ticks until the script is over or `maxFrames` have passed, 0.1 s a frame.
ScriptPlayer::State Play(ScriptPlayer& player, FakeHost& host, int maxFrames = 1000) {
    // Numbering restarts at 0 on each call, also when the test has ticked the player before.
    for (host.frame = 0; host.frame < maxFrames; ++host.frame) {
        if (player.Tick(host, 0.1) != ScriptPlayer::State::Running) return player.state();
    }
    // Reached when the limit runs out with the player still Running, so a script that hangs fails
    // the caller's check instead of blocking the test run. The default limit is 1000 x 0.1 = 100 s
    // of script time.
    return player.state();
}

TEST(ParseScript, ReadsEachCommandWithItsArguments) {
    auto commands = ParseScript(
        "# a comment line\n"
        "wait 0.5\n"
        "click 10 20   # trailing comment\n"
        "click @vk/Link\n"
        "drag @vk by 30 -40 5\n"
        "pinch 100 200 50 150\n"
        "key escape\n"
        "type \"Привет, мир\"\n"
        "expect \"Успех\" 30\n"
        "\n"
        "screenshot out dir/shot.png\n");
    ASSERT_TRUE(commands.has_value()) << commands.error().message;
    // The eleven lines give nine commands, as the comment and the blank line yield none. ASSERT
    // stops here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(commands->size(), 9u);
    const auto& c = *commands;
    EXPECT_EQ(c[0].kind, Kind::Wait);
    EXPECT_DOUBLE_EQ(c[0].seconds, 0.5);
    EXPECT_EQ(c[1].from.pixels.x, 10);
    EXPECT_EQ(c[1].line, 3);
    EXPECT_EQ(c[2].from.kind, ScriptPoint::Kind::Object);
    EXPECT_EQ(c[2].from.objectName, "vk/Link");
    // After "by" the two numbers are an offset from the start point, and the number that follows
    // them is the frame count.
    EXPECT_EQ(c[3].to.kind, ScriptPoint::Kind::Relative);
    EXPECT_EQ(c[3].to.pixels.y, -40);
    EXPECT_EQ(c[3].frames, 5);
    // No frame count was given, so the pinch takes the default it shares with drag.
    EXPECT_EQ(c[4].frames, ScriptPlayer::kDefaultDragFrames);
    EXPECT_EQ(c[4].toValue, 150);
    EXPECT_EQ(c[5].key, input::KeyCode::Escape);
    EXPECT_EQ(c[6].text, "Привет, мир");
    EXPECT_EQ(c[7].text, "Успех");
    EXPECT_DOUBLE_EQ(c[7].seconds, 30);
    // The path is the rest of the line, so its space needs no quotes.
    EXPECT_EQ(c[8].text, "out dir/shot.png");
}

TEST(ParseScript, ReadsShortcutsDropsAndGone) {
    auto commands =
        ParseScript("shortcut Ctrl+Shift+Z\nshortcut f5\ndrop a.png\ndrop b.json @Area\ngone \"•\" 2\n");
    ASSERT_TRUE(commands.has_value()) << commands.error().message;
    ASSERT_EQ(commands->size(), 5u);
    const auto& c = *commands;
    // The key is stored in lower case and the modifiers as flags, so "Ctrl+Shift+Z" and
    // "ctrl+shift+z" make equal chords.
    EXPECT_EQ(c[0].chord, (KeyChord{"z", true, true}));
    EXPECT_EQ(c[0].chord.ToString(), "ctrl+shift+z");
    EXPECT_EQ(c[1].chord, (KeyChord{"f5", false, false}));
    EXPECT_EQ(c[2].text, "a.png");
    // The place of a drop is optional. hasPoint must be checked before `from` is used.
    EXPECT_FALSE(c[2].hasPoint);
    EXPECT_EQ(c[3].from.objectName, "Area");
    EXPECT_EQ(c[4].kind, Kind::Gone);
    EXPECT_DOUBLE_EQ(c[4].seconds, 2);
}

// A script that must not parse, and the complete message expected for it.
struct BadLine {
    const char* script;
    const char* message;
};

class ParseScriptErrors : public ::testing::TestWithParam<BadLine> {};

// Compares the message as a whole, so rewording a usage text in the parser means changing it here
// as well.
TEST_P(ParseScriptErrors, NameTheLineAndTheProblem) {
    auto commands = ParseScript(GetParam().script);
    ASSERT_FALSE(commands.has_value());
    EXPECT_EQ(commands.error().message, GetParam().message);
}

// Besides missing arguments, the cases cover values that look like numbers but are out of range: a
// negative wait, a nan coordinate, zero frames, a height of 10 below the minimum of 64, a fraction
// of 1.5, and a region whose left edge 0.6 lies beyond its right edge 0.5. "up now" shows that
// surplus words are refused too, and "wait 1\nwait -1" that the failing line is named, not the
// first.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseScriptErrors,
    ::testing::Values(
        BadLine{"jump 1 2", "line 1: unknown command 'jump'"},
        BadLine{"wait\n", "line 1: expected 'wait SECONDS'"},
        BadLine{"wait 1\nwait -1", "line 2: expected 'wait SECONDS'"},
        BadLine{"click 10", "line 1: expected 'click X Y | click @Name'"},
        BadLine{"click 10 nan", "line 1: expected 'click X Y | click @Name'"},
        BadLine{"drag 1 2 3", "line 1: expected 'drag FROM TO [FRAMES]'"},
        BadLine{"drag 1 2 3 4 0", "line 1: expected 'drag FROM TO [FRAMES]'"},
        BadLine{"frames 0", "line 1: expected 'frames N'"}, BadLine{"key f13", "line 1: unknown key 'f13'"},
        BadLine{"type \"open", "line 1: unclosed quote"}, BadLine{"up now", "line 1: expected 'up'"},
        BadLine{"expect", "line 1: expected 'expect TEXT [SECONDS]'"},
        BadLine{"shortcut ctrl+", "line 1: unknown shortcut 'ctrl+'"},
        BadLine{"shortcut ctrl+f13", "line 1: unknown shortcut 'ctrl+f13'"},
        BadLine{"drop", "line 1: expected 'drop FILE [X Y | @Name]'"},
        BadLine{"gone", "line 1: expected 'gone TEXT [SECONDS]'"},
        BadLine{"state @vk visible", "line 1: expected 'state NAME shown|hidden|enabled|disabled [SECONDS]'"},
        BadLine{"resize 800", "line 1: expected 'resize WIDTH HEIGHT (64 to 8192 each)'"},
        BadLine{"resize 800 10", "line 1: expected 'resize WIDTH HEIGHT (64 to 8192 each)'"},
        BadLine{"region Area beside 0 0 1 1",
                "line 1: expected 'region NAME inside|covers LEFT TOP RIGHT BOTTOM [SECONDS]'"},
        BadLine{"region Area inside 0.6 0 0.5 1",
                "line 1: expected 'region NAME inside|covers LEFT TOP RIGHT BOTTOM [SECONDS]'"},
        BadLine{"region Area inside 0 0 1.5 1",
                "line 1: expected 'region NAME inside|covers LEFT TOP RIGHT BOTTOM [SECONDS]'"}));

// Press and release need separate frames, for clicks and keys alike. Text takes a single frame, so
// the four commands fill frames 0 to 6 without a gap and without sharing one.
TEST(ScriptPlayer, ClickPressesAndReleasesInTwoFramesAndTheNextInputWaitsAFrame) {
    FakeHost host;
    host.objects["Publish"] = {50, 60};
    ScriptPlayer player = PlayerFor("click @Publish\ntype abc\nkey return\nclick 1 1\n");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"0: down -1 50 60", "1: up -1 50 60", "2: text abc", "3: keydown 2",
                                        "4: keyup 2", "5: down -1 1 1", "6: up -1 1 1"}));
}

// The offset 40, -20 over 2 frames makes steps of 20, -10. The press comes a frame before the
// first step and the release a frame after the last, at the same point, so a drag of 2 steps lasts
// 4 frames.
TEST(ScriptPlayer, DragMovesEvenlyToARelativePoint) {
    FakeHost host;
    host.objects["vk"] = {100, 100};
    ScriptPlayer player = PlayerFor("drag @vk by 40 -20 2");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"0: down -1 100 100", "1: move -1 120 90",
                                                    "2: move -1 140 80", "3: up -1 140 80"}));
}

// The last two distances are between the fingers: 20 puts them 10 to either side of x = 100, at 90
// and 110, and 60 puts them at 70 and 130. Both fingers act within the same frame.
TEST(ScriptPlayer, PinchUsesTwoFingersAboutTheCentre) {
    FakeHost host;
    ScriptPlayer player = PlayerFor("pinch 100 100 20 60 1");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"0: down 0 90 100", "0: down 1 110 100", "1: move 0 70 100",
                                        "1: move 1 130 100", "2: up 0 70 100", "2: up 1 130 100"}));
}

TEST(ScriptPlayer, WaitsForAnObjectThatAppearsLater) {
    FakeHost host;
    ScriptPlayer player = PlayerFor("click @Late");
    // Three ticks without the object must neither press anything nor fail the script.
    for (host.frame = 0; host.frame < 3; ++host.frame) player.Tick(host, 0.1);
    EXPECT_TRUE(host.calls.empty());
    host.objects["Late"] = {1, 2};
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    // The tags start at 0 because Play restarts the numbering, not because the click began in the
    // first tick.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"0: down -1 1 2", "1: up -1 1 2"}));
}

TEST(ScriptPlayer, FailsWithTheLineWhenAnObjectNeverAppears) {
    FakeHost host;
    ScriptPlayer player = PlayerFor("wait 0\nclick @Missing");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Failed);
    EXPECT_EQ(player.error(), "line 2: no active object named 'Missing'");
    EXPECT_TRUE(host.calls.empty());
}

TEST(ScriptPlayer, ExpectWaitsForTheTextUpToItsTimeout) {
    FakeHost host;
    ScriptPlayer shown = PlayerFor("expect Успех 5");
    // One tick with the text still absent, so the script has to wait before it can succeed.
    shown.Tick(host, 0.1);
    host.shownTexts.push_back("Успех");
    EXPECT_EQ(Play(shown, host), ScriptPlayer::State::Finished);

    FakeHost empty;
    ScriptPlayer never = PlayerFor("expect Успех 1");
    // 100 frames are 10 s, well past the 1 s timeout, so the state must be Failed by then and not
    // still Running.
    EXPECT_EQ(Play(never, empty, 100), ScriptPlayer::State::Failed);
    EXPECT_EQ(never.error(), "line 1: the text \"Успех\" did not appear within 1 s");
}

TEST(ScriptPlayer, WaitCountsFrameTimeAndScreenshotEndsItsFrame) {
    FakeHost host;
    ScriptPlayer player = PlayerFor("wait 0.25\nscreenshot a.png\nclick 1 1");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    // 0.1 s a frame: the wait is over in frame 3, the click's press waits for the next frame.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"3: screenshot a.png", "4: down -1 1 1", "5: up -1 1 1"}));
}

// A region check waits until the object's rectangle lies inside (or covers) the part of the window given
// in fractions, and fails naming where the object is; a resize goes to the host in its own frame.
TEST(ScriptPlayer, ResizeAndRegionChecks) {
    FakeHost host;
    // As fractions of the window this is 0.6 to 0.9 across and 0.2 to 0.8 down, which lies inside
    // 0.5 to 1 and covers 0.7 to 0.8 by 0.3 to 0.7.
    host.bounds["Area"] = {600, 100, 300, 300};  // in the right half of a 1000 x 500 window
    // The object name works with and without the @ sign.
    ScriptPlayer player =
        PlayerFor("resize 1280 720\nregion Area inside 0.5 0 1 1\nregion @Area covers 0.7 0.3 0.8 0.7");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"0: resize 1280 720"}));

    // The fifth number is the timeout of 1 s, which the error message must repeat. A missing
    // object ends in the same kind of timeout as a wrong position.
    const std::vector<std::string> failing = {
        "region Area inside 0 0 0.5 1 1",  // it is in the right half
        "region Area covers 0.5 0 1 1 1",  // it covers only part of the right half
        "region Gone inside 0 0 1 1 1",    // there is no such object
    };
    for (const std::string& line : failing) {
        ScriptPlayer p = PlayerFor(line);
        EXPECT_EQ(Play(p, host, 100), ScriptPlayer::State::Failed) << line;
        EXPECT_NE(p.error().find("within 1 s"), std::string::npos) << p.error();
    }
    ScriptPlayer later = PlayerFor("region Area inside 0 0 0.5 1 5");
    for (host.frame = 0; host.frame < 3; ++host.frame) later.Tick(host, 0.1);
    // Now 0.1 to 0.4 across, so the check passes on a later tick, well before its 5 s are over.
    host.bounds["Area"] = {100, 100, 300, 300};
    EXPECT_EQ(Play(later, host), ScriptPlayer::State::Finished);
}

// Quit drops the commands after it and counts as Finished, not as a failure.
TEST(ScriptPlayer, QuitEndsTheScript) {
    FakeHost host;
    ScriptPlayer player = PlayerFor("quit\ntype never");
    EXPECT_EQ(Play(player, host), ScriptPlayer::State::Finished);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"0: quit"}));
}

}  // namespace
}  // namespace arcon::sdl
