/*
 * Parses a line-based script into commands and plays them against a ScriptHost, one Tick a frame.
 * ParseScript splits the text into lines, Tokenize cuts a line into words and ParseLine checks
 * them, so a malformed line is reported before anything is played. Tick then calls Run for the
 * current command until it is done, and Run keeps its progress between frames in the player's
 * counters and stored points. The first failure ends the playback, and later ticks only return the
 * final state.
 */
#include "platform/sdl/input_script.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include <fmt/core.h>

namespace arcon::sdl {

namespace {

using Kind = ScriptCommand::Kind;

// The quoted flag lets ReadPoint tell the object reference @Name from a quoted text that happens
// to start with '@'.
struct Token {
    std::string text;
    bool quoted = false;
};

// Gives no tokens for a blank or comment line. Quotes matter only at the start of a token: ab"c d"
// becomes ab"c and d", while "" gives one empty token.
Result<std::vector<Token>> Tokenize(std::string_view line, int lineNumber) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Reached only between tokens, so a '#' inside a word or a quoted text is kept: a#b stays
        // one token.
        if (c == '#') break;
        if (c == '"') {
            Token t{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    t.text += line[i + 1];
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                t.text += line[i++];
            }
            if (!closed) return Fail(ErrorCode::Invalid, fmt::format("line {}: unclosed quote", lineNumber));
            out.push_back(std::move(t));
            continue;
        }
        Token t;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<double> Number(const std::string& s) {
    double v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // The whole token has to be used up, which refuses 12px. from_chars also accepts inf and nan,
    // and these would upset the later comparisons and positions, hence the check for a finite
    // value.
    if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Accepts whole numbers from 1 to 100000. The lower bound matters to Run, which divides by the
// frame count of a drag or pinch.
std::optional<int> Count(const std::string& s) {
    int v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || v < 1 || v > 100000) return std::nullopt;
    return v;
}

// Names are in lower case and looked up exactly. ParseChord lowers its text before it gets here,
// but the key command does not, so "key Escape" is refused.
const std::map<std::string, input::KeyCode, std::less<>>& KeyNames() {
    using input::KeyCode;
    static const std::map<std::string, KeyCode, std::less<>> kNames{
        {"escape", KeyCode::Escape},     {"return", KeyCode::Return},
        {"enter", KeyCode::KeypadEnter}, {"backspace", KeyCode::Backspace},
        {"delete", KeyCode::Delete},     {"tab", KeyCode::Tab},
        {"space", KeyCode::Space},       {"left", KeyCode::LeftArrow},
        {"right", KeyCode::RightArrow},  {"up", KeyCode::UpArrow},
        {"down", KeyCode::DownArrow},    {"home", KeyCode::Home},
        {"end", KeyCode::End},
    };
    return kNames;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// Expects text already in lower case. A lone f is a letter, f1 to f12 are function keys, and f13
// is refused without a look at the named keys.
bool KnownChordKey(const std::string& key) {
    if (key.size() == 1) return (key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9');
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        auto n = Count(key.substr(1));
        return n && *n <= 12;
    }
    return KeyNames().contains(key);
}

// Reads a point at tokens[at...]; advances `at` past it.
std::optional<ScriptPoint> ReadPoint(const std::vector<Token>& t, size_t& at, bool allowRelative) {
    // On failure `at` stays where it was, and the callers turn the empty result into a usage
    // error.
    if (at >= t.size()) return std::nullopt;
    ScriptPoint p;
    if (!t[at].quoted && t[at].text.starts_with('@') && t[at].text.size() > 1) {
        p.kind = ScriptPoint::Kind::Object;
        p.objectName = t[at].text.substr(1);
        ++at;
        return p;
    }
    size_t i = at;
    // The word "by" marks the two numbers as an offset. Only the end point of a drag allows it, as
    // an offset needs a start to count from.
    if (allowRelative && t[i].text == "by") {
        p.kind = ScriptPoint::Kind::Relative;
        ++i;
    }
    if (i + 1 >= t.size()) return std::nullopt;
    auto x = Number(t[i].text);
    auto y = Number(t[i + 1].text);
    if (!x || !y) return std::nullopt;
    p.pixels = {static_cast<float>(*x), static_cast<float>(*y)};
    at = i + 2;
    return p;
}

// Needs at least one token, which ParseScript ensures by skipping empty lines. Each case checks
// the number of tokens as well as their content, so surplus words are an error instead of being
// ignored.
Result<ScriptCommand> ParseLine(const std::vector<Token>& t, int line) {
    ScriptCommand c;
    c.line = line;
    const std::string& name = t[0].text;
    auto bad = [&](std::string_view usage) {
        return Fail(ErrorCode::Invalid, fmt::format("line {}: expected '{}'", line, usage));
    };
    size_t at = 1;
    auto endsHere = [&] { return at == t.size(); };
    // The fallback applies only when nothing is left on the line. A token that is there but is no
    // valid count gives an empty result, so a typo does not silently become the default.
    auto optionalFrames = [&](int fallback) -> std::optional<int> {
        if (endsHere()) return fallback;
        auto n = Count(t[at].text);
        if (n) ++at;
        return n;
    };
    // Joins the tokens with single spaces, so unquoted runs of blanks shrink to one: type a   b
    // yields "a b". Quoting the text keeps its spacing.
    auto restText = [&]() -> std::optional<std::string> {
        if (t.size() < 2) return std::nullopt;
        std::string s;
        for (size_t i = 1; i < t.size(); ++i) {
            if (i > 1) s += ' ';
            s += t[i].text;
        }
        return s;
    };

    static const std::map<std::string, Kind, std::less<>> kKinds{
        {"wait", Kind::Wait},         {"frames", Kind::Frames},
        {"click", Kind::Click},       {"down", Kind::Down},
        {"move", Kind::Move},         {"up", Kind::Up},
        {"drag", Kind::Drag},         {"wheel", Kind::Wheel},
        {"pinch", Kind::Pinch},       {"key", Kind::Key},
        {"shortcut", Kind::Shortcut}, {"drop", Kind::Drop},
        {"type", Kind::Type},         {"paste", Kind::Paste},
        {"pick", Kind::Pick},         {"cancel", Kind::Cancel},
        {"expect", Kind::Expect},     {"gone", Kind::Gone},
        {"state", Kind::State},       {"screenshot", Kind::Screenshot},
        {"resize", Kind::Resize},     {"region", Kind::Region},
        {"quit", Kind::Quit},
    };
    auto kind = kKinds.find(name);
    if (kind == kKinds.end())
        return Fail(ErrorCode::Invalid, fmt::format("line {}: unknown command '{}'", line, name));
    c.kind = kind->second;

    switch (c.kind) {
        case Kind::Wait: {
            auto s = t.size() == 2 ? Number(t[1].text) : std::nullopt;
            if (!s || *s < 0) return bad("wait SECONDS");
            c.seconds = *s;
            return c;
        }
        case Kind::Frames: {
            auto n = t.size() == 2 ? Count(t[1].text) : std::nullopt;
            if (!n) return bad("frames N");
            c.frames = *n;
            return c;
        }
        case Kind::Click:
        case Kind::Down:
        case Kind::Move: {
            auto p = ReadPoint(t, at, false);
            if (!p || !endsHere()) return bad(name + " X Y | " + name + " @Name");
            c.from = *p;
            c.hasPoint = true;
            return c;
        }
        case Kind::Up:
        case Kind::Cancel:
        case Kind::Quit:
            if (t.size() != 1) return bad(name);
            return c;
        // Each part is read only if the one before it succeeded, as `at` is right only then. In
        // "drag 10 20 by 30 0 12" the start takes `at` from 1 to 3, the offset to 6 and the frame
        // count to 7, the end of the line.
        case Kind::Drag: {
            auto from = ReadPoint(t, at, false);
            auto to = from ? ReadPoint(t, at, true) : std::nullopt;
            auto frames = to ? optionalFrames(ScriptPlayer::kDefaultDragFrames) : std::nullopt;
            if (!from || !to || !frames || !endsHere()) return bad("drag FROM TO [FRAMES]");
            c.from = *from;
            c.to = *to;
            c.frames = *frames;
            c.hasPoint = true;
            return c;
        }
        case Kind::Wheel: {
            auto v = t.size() >= 2 ? Number(t[1].text) : std::nullopt;
            if (!v) return bad("wheel NOTCHES [X Y | @Name]");
            c.value = static_cast<float>(*v);
            at = 2;
            if (!endsHere()) {
                auto p = ReadPoint(t, at, false);
                if (!p || !endsHere()) return bad("wheel NOTCHES [X Y | @Name]");
                c.from = *p;
                c.hasPoint = true;
            }
            return c;
        }
        case Kind::Pinch: {
            auto center = ReadPoint(t, at, false);
            std::optional<double> d0, d1;
            // Both distances have to be present before either is read. With only one, d0 and d1
            // stay empty and the check below reports the usage.
            if (center && at + 1 < t.size()) {
                d0 = Number(t[at].text);
                d1 = Number(t[at + 1].text);
                at += 2;
            }
            auto frames = d0 && d1 ? optionalFrames(ScriptPlayer::kDefaultDragFrames) : std::nullopt;
            if (!center || !d0 || !d1 || *d0 < 0 || *d1 < 0 || !frames || !endsHere()) {
                return bad("pinch CENTER FROM_DISTANCE TO_DISTANCE [FRAMES]");
            }
            c.from = *center;
            c.hasPoint = true;
            c.value = static_cast<float>(*d0);
            c.toValue = static_cast<float>(*d1);
            c.frames = *frames;
            return c;
        }
        case Kind::Key: {
            if (t.size() != 2) return bad("key NAME");
            auto key = KeyNames().find(t[1].text);
            if (key == KeyNames().end()) {
                return Fail(ErrorCode::Invalid, fmt::format("line {}: unknown key '{}'", line, t[1].text));
            }
            c.key = key->second;
            return c;
        }
        case Kind::Shortcut: {
            if (t.size() != 2) return bad("shortcut CHORD");
            auto chord = ParseChord(t[1].text);
            if (!chord)
                return Fail(ErrorCode::Invalid,
                            fmt::format("line {}: unknown shortcut '{}'", line, t[1].text));
            c.chord = *chord;
            return c;
        }
        case Kind::Drop: {
            if (t.size() < 2) return bad("drop FILE [X Y | @Name]");
            // The file is a single token because a point may follow it, so a path with spaces has
            // to be quoted.
            c.text = t[1].text;
            at = 2;
            if (!endsHere()) {
                auto p = ReadPoint(t, at, false);
                if (!p || !endsHere()) return bad("drop FILE [X Y | @Name]");
                c.from = *p;
                c.hasPoint = true;
            }
            return c;
        }
        case Kind::Type:
        case Kind::Paste:
        case Kind::Pick:
        case Kind::Screenshot: {
            auto s = restText();
            if (!s || s->empty()) return bad(name + " TEXT");
            c.text = *s;
            return c;
        }
        case Kind::State: {
            static const std::set<std::string, std::less<>> kStates{"shown", "hidden", "enabled", "disabled"};
            const char* usage = "state NAME shown|hidden|enabled|disabled [SECONDS]";
            if (t.size() < 3 || t.size() > 4 || !kStates.contains(t[2].text)) return bad(usage);
            c.text = t[1].text;
            // The name may be written with or without the leading '@'; the host gets it without.
            if (!c.text.empty() && c.text.front() == '@') c.text.erase(0, 1);
            c.objectState = t[2].text;
            c.seconds = ScriptPlayer::kDefaultTimeout;
            if (t.size() == 4) {
                auto s = Number(t[3].text);
                if (!s || *s < 0) return bad(usage);
                c.seconds = *s;
            }
            return c;
        }
        case Kind::Resize: {
            auto w = t.size() == 3 ? Count(t[1].text) : std::nullopt;
            auto h = t.size() == 3 ? Count(t[2].text) : std::nullopt;
            if (!w || !h || *w < 64 || *h < 64 || *w > 8192 || *h > 8192)
                return bad("resize WIDTH HEIGHT (64 to 8192 each)");
            // The size travels in fields that other commands use differently: the width in frames,
            // the height in value. Run reads them back the same way, and heights up to 8192 are
            // exact in a float.
            c.frames = *w;
            c.value = static_cast<float>(*h);
            return c;
        }
        case Kind::Region: {
            const char* usage = "region NAME inside|covers LEFT TOP RIGHT BOTTOM [SECONDS]";
            if (t.size() < 7 || t.size() > 8 || (t[2].text != "inside" && t[2].text != "covers"))
                return bad(usage);
            c.text = t[1].text;
            if (!c.text.empty() && c.text.front() == '@') c.text.erase(0, 1);
            c.objectState = t[2].text;
            // The edges are fractions of the window, in the order left, top, right, bottom, so a
            // script holds for different window sizes.
            for (size_t i = 0; i < 4; ++i) {
                auto v = Number(t[3 + i].text);
                if (!v || *v < 0 || *v > 1) return bad(usage);
                c.region[i] = static_cast<float>(*v);
            }
            // Compared after the conversion to float, so that the stored region has a width and a
            // height above zero.
            if (c.region[0] >= c.region[2] || c.region[1] >= c.region[3]) return bad(usage);
            c.seconds = ScriptPlayer::kDefaultTimeout;
            if (t.size() == 8) {
                auto s = Number(t[7].text);
                if (!s || *s < 0) return bad(usage);
                c.seconds = *s;
            }
            return c;
        }
        case Kind::Expect:
        case Kind::Gone: {
            // The text is one token here, unlike for type or paste. In an unquoted "expect Hello
            // World" the second word would be read as the seconds and refused.
            if (t.size() < 2 || t.size() > 3) return bad(name + " TEXT [SECONDS]");
            c.text = t[1].text;
            c.seconds = ScriptPlayer::kDefaultTimeout;
            if (t.size() == 3) {
                auto s = Number(t[2].text);
                if (!s || *s < 0) return bad(name + " TEXT [SECONDS]");
                c.seconds = *s;
            }
            return c;
        }
    }
    return c;
}

}  // namespace

// Writes the modifiers in a fixed order, whatever order they were parsed in: "Shift+Ctrl+S" comes
// back as "ctrl+shift+s".
std::string KeyChord::ToString() const {
    return std::string(ctrl ? "ctrl+" : "") + (shift ? "shift+" : "") + key;
}

std::optional<KeyChord> ParseChord(std::string_view text) {
    KeyChord chord;
    std::string rest = LowerAscii(text);
    // Takes modifiers in any order, and a repeated one changes nothing. What remains has to be a
    // known key, so "ctrl+" alone fails on its empty rest.
    for (;;) {
        if (rest.starts_with("ctrl+")) {
            chord.ctrl = true;
            rest.erase(0, 5);
        } else if (rest.starts_with("shift+")) {
            chord.shift = true;
            rest.erase(0, 6);
        } else {
            break;
        }
    }
    if (!KnownChordKey(rest)) return std::nullopt;
    chord.key = rest;
    return chord;
}

// Stops at the first bad line and returns its error without the commands read so far. Blank and
// comment lines yield no command but are counted, so the numbers in messages match the text.
Result<std::vector<ScriptCommand>> ParseScript(std::string_view text) {
    std::vector<ScriptCommand> out;
    int line = 0;
    size_t start = 0;
    // The equality lets the loop handle an empty last line, where start equals the size and substr
    // is still valid. After the last line start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++line;
        auto tokens = Tokenize(text.substr(start, end - start), line);
        if (!tokens) return std::unexpected(tokens.error());
        if (!tokens->empty()) {
            auto command = ParseLine(*tokens, line);
            if (!command) return std::unexpected(command.error());
            out.push_back(std::move(*command));
        }
        start = end + 1;
    }
    return out;
}

ScriptPlayer::State ScriptPlayer::Tick(ScriptHost& host, double deltaSeconds) {
    if (state_ != State::Running) return state_;
    // The time since the last tick belongs to this command only if it already ran in an earlier
    // frame. With ticks of 0.2 s, "wait 0.5" sees 0, 0.2, 0.4 and 0.6 and is done on the fourth.
    if (frame_ > 0) commandElapsed_ += deltaSeconds;
    while (next_ < commands_.size()) {
        const ScriptCommand& c = commands_[next_];
        const Step step = Run(c, host);
        // Has to come before the look at step, because Fail also returns Done. next_ then stays on
        // the failed command.
        if (state_ != State::Running) return state_;
        if (step == Step::Again) {
            ++frame_;
            return state_;
        }
        // All three counters start afresh for the next command. Run takes frame_ or elapsed_ at 0
        // as the sign to begin, so a leftover value would skip the press of a click or key.
        ++next_;
        frame_ = 0;
        elapsed_ = 0;
        commandElapsed_ = 0;
        // Leaves the loop for the Finished state, so commands after a quit are not run.
        if (c.kind == Kind::Quit) break;
        // One command's input a frame: a press right after a release, or a press elsewhere right after
        // typing, would otherwise land in one frame and change what the release or the typing does. A
        // screenshot likewise shows the frame as the commands before it left it.
        const bool waitOnly = c.kind == Kind::Wait || c.kind == Kind::Frames || c.kind == Kind::Expect;
        // After the last command the loop ends instead, and the script finishes in the same tick.
        if (!waitOnly && next_ < commands_.size()) return state_;
    }
    state_ = State::Finished;
    return state_;
}

// Records the failure in state_ and error_. The returned Done only lets Run write "return
// Fail(...)"; Tick sees the changed state before it uses the step.
ScriptPlayer::Step ScriptPlayer::Fail(const ScriptCommand& c, const std::string& why) {
    state_ = State::Failed;
    error_ = fmt::format("line {}: {}", c.line, why);
    return Step::Done;
}

// Used while a target is missing. Its limit is the default timeout, not c.seconds, and the time
// counts from the command's first frame.
ScriptPlayer::Step ScriptPlayer::WaitOrFail(const ScriptCommand& c, const std::string& why) {
    if (commandElapsed_ >= kDefaultTimeout) return Fail(c, why);
    // A waiting command does not count as started: it begins again once its target is there.
    return Step::Again;
}

// Only a relative point uses base. Objects are looked up anew at each call, so a command that
// waits gets the position of the frame in which the object turns up.
std::optional<engine::Vector2> ScriptPlayer::Resolve(const ScriptPoint& p, ScriptHost& host,
                                                     engine::Vector2 base) {
    switch (p.kind) {
        case ScriptPoint::Kind::Pixels:
            return p.pixels;
        case ScriptPoint::Kind::Relative:
            return base + p.pixels;
        case ScriptPoint::Kind::Object:
            return host.ObjectCenter(p.objectName);
    }
    return std::nullopt;
}

// Does one frame's share of the command and returns Again until it is finished. What has to last
// until the next frame lives in members: a_ and b_ hold the points of a running gesture, pointer_
// the last mouse position.
ScriptPlayer::Step ScriptPlayer::Run(const ScriptCommand& c, ScriptHost& host) {
    // The mouse has an id of its own, apart from the fingers 0 and 1 that a pinch uses.
    constexpr int kMouse = -1;
    // Commands that first wait for their target keep `elapsed_` at 0 until it is there; from then on frames
    // are counted in `elapsed_` (as a frame number) so that the waiting frames do not count.
    auto missing = [&](const ScriptPoint& p) {
        return fmt::format("no active object named '{}'", p.objectName);
    };
    switch (c.kind) {
        case Kind::Wait:
            return commandElapsed_ >= c.seconds ? Step::Done : Step::Again;
        // frame_ is the number of earlier ticks spent on this command: "frames 3" returns Again at
        // 0, 1 and 2, and the next command starts in the tick after these.
        case Kind::Frames:
            return frame_ >= c.frames ? Step::Done : Step::Again;
        case Kind::Click:
        case Kind::Pick:
        case Kind::Cancel: {
            // The press and the release fall in separate frames. The release reuses a_ rather than
            // looking the target up again, since the target may have moved or vanished in response
            // to the press.
            if (elapsed_ == 0) {
                std::optional<engine::Vector2> p;
                std::string why;
                if (c.kind == Kind::Click) {
                    p = Resolve(c.from, host, pointer_);
                    why = missing(c.from);
                } else if (c.kind == Kind::Pick) {
                    p = host.GalleryItemCenter(c.text);
                    why = fmt::format("the gallery shows no file '{}'", c.text);
                } else {
                    p = host.GalleryCancelCenter();
                    why = "the gallery is not open";
                }
                if (!p) return WaitOrFail(c, why);
                a_ = *p;
                pointer_ = a_;
                host.PointerDown(kMouse, a_);
                elapsed_ = 1;
                return Step::Again;
            }
            host.PointerUp(kMouse, a_);
            return Step::Done;
        }
        case Kind::Down:
        case Kind::Move: {
            auto p = Resolve(c.from, host, pointer_);
            if (!p) return WaitOrFail(c, missing(c.from));
            // Remembered because up has no point of its own and releases wherever the last command
            // left the pointer.
            pointer_ = *p;
            if (c.kind == Kind::Down) {
                host.PointerDown(kMouse, pointer_);
            } else {
                host.PointerMove(kMouse, pointer_);
            }
            return Step::Done;
        }
        case Kind::Up:
            host.PointerUp(kMouse, pointer_);
            return Step::Done;
        case Kind::Drag: {
            // Both ends are resolved before the press, so waiting for a missing end point never
            // leaves the button held down. They then stay fixed, even if the drag moves the object
            // that one of them names.
            if (elapsed_ == 0) {
                auto from = Resolve(c.from, host, pointer_);
                if (!from) return WaitOrFail(c, missing(c.from));
                // An offset counts from the start of the drag, not from the pointer: from (10,
                // 20), "by 30 0" ends at (40, 20).
                auto to = Resolve(c.to, host, *from);
                if (!to) return WaitOrFail(c, missing(c.to));
                a_ = *from;
                b_ = *to;
                host.PointerDown(kMouse, a_);
                elapsed_ = 1;
                return Step::Again;
            }
            // k runs from 1 to c.frames for the moves. With 4 frames from x = 0 to x = 100 they go
            // to 25, 50, 75 and 100; with the press before and the release after, the drag takes
            // six ticks.
            const int k = static_cast<int>(elapsed_);
            if (k <= c.frames) {
                pointer_ =
                    engine::Vector2::Lerp(a_, b_, static_cast<float>(k) / static_cast<float>(c.frames));
                host.PointerMove(kMouse, pointer_);
                elapsed_ += 1;
                return Step::Again;
            }
            host.PointerUp(kMouse, b_);
            return Step::Done;
        }
        case Kind::Wheel: {
            // Moves the pointer first so that the wheel turns over the given point. Without a
            // point it turns wherever the pointer already is.
            if (c.hasPoint) {
                auto p = Resolve(c.from, host, pointer_);
                if (!p) return WaitOrFail(c, missing(c.from));
                pointer_ = *p;
                host.PointerMove(kMouse, pointer_);
            }
            host.Wheel(c.value);
            return Step::Done;
        }
        case Kind::Pinch: {
            // Puts the fingers on a horizontal line, half the distance to each side of the center:
            // around (200, 100) a distance of 80 gives (160, 100) and (240, 100). It reads a_,
            // which therefore has to be set before the first call.
            auto place = [&](float distance, int finger) {
                return a_ + engine::Vector2{finger == 0 ? -distance / 2 : distance / 2, 0};
            };
            if (elapsed_ == 0) {
                auto center = Resolve(c.from, host, pointer_);
                if (!center) return WaitOrFail(c, missing(c.from));
                a_ = *center;
                host.PointerDown(0, place(c.value, 0));
                host.PointerDown(1, place(c.value, 1));
                elapsed_ = 1;
                return Step::Again;
            }
            const int k = static_cast<int>(elapsed_);
            if (k <= c.frames) {
                // The distance changes evenly: from 80 to 160 in 4 frames, the first move has 80 +
                // 80 * 1 / 4 = 100.
                const float d =
                    c.value + (c.toValue - c.value) * static_cast<float>(k) / static_cast<float>(c.frames);
                host.PointerMove(0, place(d, 0));
                host.PointerMove(1, place(d, 1));
                elapsed_ += 1;
                return Step::Again;
            }
            host.PointerUp(0, place(c.toValue, 0));
            host.PointerUp(1, place(c.toValue, 1));
            return Step::Done;
        }
        case Kind::Key:
            // A key has no target to wait for, so frame_ alone can separate the press from the
            // release one frame later.
            if (frame_ == 0) {
                host.KeyDown(c.key);
                return Step::Again;
            }
            host.KeyUp(c.key);
            return Step::Done;
        case Kind::Shortcut:
            host.Shortcut(c.chord);
            return Step::Done;
        case Kind::Drop: {
            // Without a point the file lands in the middle of the output, at (400, 300) for 800 by
            // 600.
            std::optional<engine::Vector2> p = host.OutputSize() * 0.5f;
            if (c.hasPoint) p = Resolve(c.from, host, pointer_);
            if (!p) return WaitOrFail(c, missing(c.from));
            host.Drop(c.text, *p);
            return Step::Done;
        }
        case Kind::Type:
            host.Text(c.text);
            return Step::Done;
        case Kind::Paste:
            host.Paste(c.text);
            return Step::Done;
        case Kind::Expect:
            // Looks before it checks the time, so a limit of 0 seconds still gets one look.
            if (host.TextShown(c.text)) return Step::Done;
            if (commandElapsed_ >= c.seconds) {
                return Fail(c, fmt::format("the text \"{}\" did not appear within {} s", c.text, c.seconds));
            }
            return Step::Again;
        case Kind::State:
            if (host.ObjectIs(c.text, c.objectState)) return Step::Done;
            if (commandElapsed_ >= c.seconds)
                return Fail(c, fmt::format("'{}' was not {} within {} s", c.text, c.objectState, c.seconds));
            return Step::Again;
        case Kind::Gone:
            // Also passes at once if the text was never shown. An expect before it makes sure that
            // the text was there.
            if (!host.TextShown(c.text)) return Step::Done;
            if (commandElapsed_ >= c.seconds) {
                return Fail(c, fmt::format("the text \"{}\" was still shown after {} s", c.text, c.seconds));
            }
            return Step::Again;
        case Kind::Resize:
            host.Resize(c.frames, static_cast<int>(c.value));
            return Step::Done;
        case Kind::Region: {
            // Read again each frame, so the region follows a change of the window size while
            // waiting. In 800 by 600, the region 0.25 0 0.75 1 becomes x 200, y 0, width 400 and
            // height 600.
            const engine::Vector2 size = host.OutputSize();
            const engine::Rect want{c.region[0] * size.x, c.region[1] * size.y,
                                    (c.region[2] - c.region[0]) * size.x,
                                    (c.region[3] - c.region[1]) * size.y};
            const std::optional<engine::Rect> at = host.ObjectBounds(c.text);
            // Half a pixel of slack for rounding.
            auto contains = [](const engine::Rect& outer, const engine::Rect& inner) {
                constexpr float kSlack = 0.5f;
                return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
                       inner.x + inner.width <= outer.x + outer.width + kSlack &&
                       inner.y + inner.height <= outer.y + outer.height + kSlack;
            };
            // "inside" wants the object within the region; "covers" swaps the roles and wants the
            // region within the object. A missing object satisfies neither and is waited for.
            if (at && (c.objectState == "inside" ? contains(want, *at) : contains(*at, want)))
                return Step::Done;
            if (commandElapsed_ >= c.seconds) {
                const std::string where =
                    at ? fmt::format("its rectangle is {:.0f},{:.0f} {:.0f}x{:.0f} in a {:.0f}x{:.0f} window",
                                     at->x, at->y, at->width, at->height, size.x, size.y)
                       : std::string("there is no active object of that name");
                return Fail(c, fmt::format("'{}' did not come to lie {} {} {} {} {} within {} s: {}", c.text,
                                           c.objectState, c.region[0], c.region[1], c.region[2], c.region[3],
                                           c.seconds, where));
            }
            return Step::Again;
        }
        case Kind::Screenshot:
            // There is no second try: an error from the host ends the script with the host's
            // message.
            if (auto r = host.Screenshot(c.text); !r) return Fail(c, r.error().message);
            return Step::Done;
        case Kind::Quit:
            host.Quit();
            return Step::Done;
    }
    return Step::Done;
}

}  // namespace arcon::sdl
