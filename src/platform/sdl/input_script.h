#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/engine/math.h"
#include "platform/input/key_code.h"

namespace arcon::sdl {

// A key pressed with its modifiers, as the window's shortcuts see it. `key` is the key's lower-case name:
// a letter or digit ("s", "z"), "f1".."f12", or one of the names of KeyCode ("delete", "left", ...).
struct KeyChord {
    std::string key;
    bool ctrl = false;
    bool shift = false;

    bool operator==(const KeyChord&) const = default;
    // "ctrl+shift+z"; ParseChord reads it back (case-insensitive); none for an empty or unknown key.
    std::string ToString() const;
};
std::optional<KeyChord> ParseChord(std::string_view text);

// A point of a script: output pixels from the top-left corner (as in a screenshot), or the centre of the
// active object with a name, or a point relative to the command's first point.
struct ScriptPoint {
    enum class Kind { Pixels, Object, Relative };
    Kind kind = Kind::Pixels;
    engine::Vector2 pixels;
    std::string objectName;
};

// One line of an input script. The script format, one command a line, '#' starts a comment, texts may be
// in double quotes:
//   wait SECONDS                 frames N
//   click P                      down P       move P       up
//   drag P P [FRAMES]            (the second point may be "by DX DY", relative to the first)
//   wheel NOTCHES [P]            pinch P FROM_DISTANCE TO_DISTANCE [FRAMES]
//   key NAME                     (escape, return, enter, backspace, delete, tab, space, left, right, up,
//                                 down, home, end)
//   shortcut CHORD               (a key with modifiers as the window's shortcuts read it: "ctrl+s",
//                                 "ctrl+shift+z", "f1", "shift+left", "delete")
//   drop FILE [P]                (drops a file onto the window, at P or at the window's centre)
//   type TEXT                    paste TEXT   (through the clipboard, as Ctrl+V)
//   pick FILE                    (taps the thumbnail of a file or folder in the open gallery browser; ".."
//                                 goes up, "Сохранить здесь" taps the file chooser's save control)
//   cancel                       (taps the gallery browser's cancel control)
//   expect TEXT [SECONDS]        (waits until a label or input field shows the text, else the script fails)
//   gone TEXT [SECONDS]          (waits until no label or input field shows the text, else the script fails)
//   state NAME STATE [SECONDS]   (waits until the object named NAME, "Parent/Child" as for "@", is shown,
//                                 hidden, enabled or disabled (STATE), else the script fails)
//   resize WIDTH HEIGHT          (resizes the window, in screen points)
//   region NAME inside|covers LEFT TOP RIGHT BOTTOM [SECONDS]
//                                (waits until the object's rectangle on screen lies inside, or covers, the
//                                 part of the window given in fractions of its width and height from its
//                                 top-left corner, else the script fails)
//   screenshot PATH              quit
// where a point P is "X Y" in pixels or "@Name" for the centre of an active object ("@Parent/Child" for a
// child of it).
struct ScriptCommand {
    enum class Kind {
        Wait,
        Frames,
        Click,
        Down,
        Move,
        Up,
        Drag,
        Wheel,
        Pinch,
        Key,
        Shortcut,
        Drop,
        Type,
        Paste,
        Pick,
        Cancel,
        Expect,
        Gone,
        State,
        Resize,
        Region,
        Screenshot,
        Quit,
    };
    Kind kind = Kind::Wait;
    int line = 0;
    ScriptPoint from;
    ScriptPoint to;
    bool hasPoint = false;
    double seconds = 0;
    int frames = 0;
    float value = 0;
    float toValue = 0;
    input::KeyCode key = input::KeyCode::None;
    std::string text;
    // "shown", "hidden", "enabled" or "disabled" for a state check; "inside" or "covers" for a region.
    std::string objectState;
    // A region's left, top, right and bottom, in fractions of the window.
    float region[4] = {0, 0, 0, 0};
    KeyChord chord;
};

// Reads a script; an error names the line and what is wrong with it.
Result<std::vector<ScriptCommand>> ParseScript(std::string_view text);

// What a script acts on: the desktop driver, or a fake in tests. Points are output pixels, y down.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual std::optional<engine::Vector2> ObjectCenter(const std::string& name) = 0;
    virtual std::optional<engine::Vector2> GalleryItemCenter(const std::string& fileName) = 0;
    virtual std::optional<engine::Vector2> GalleryCancelCenter() = 0;
    virtual bool TextShown(const std::string& text) = 0;
    // Whether the object is "shown" (active), "hidden" (inactive or missing), "enabled" or "disabled" (a
    // control on it that takes or refuses input).
    virtual bool ObjectIs(const std::string& /*name*/, const std::string& /*state*/) { return false; }
    // Finger -1 is the mouse's left button.
    virtual void PointerDown(int finger, engine::Vector2 p) = 0;
    virtual void PointerMove(int finger, engine::Vector2 p) = 0;
    virtual void PointerUp(int finger, engine::Vector2 p) = 0;
    virtual void Wheel(float notches) = 0;
    virtual void KeyDown(input::KeyCode key) = 0;
    virtual void KeyUp(input::KeyCode key) = 0;
    virtual void Text(const std::string& utf8) = 0;
    virtual void Paste(const std::string& utf8) = 0;
    // A shortcut chord; a host without shortcuts ignores it.
    virtual void Shortcut(const KeyChord& /*chord*/) {}
    // A file dropped onto the window at a point (output pixels, y down).
    virtual void Drop(const std::string& /*path*/, engine::Vector2 /*p*/) {}
    // Resizes the window (screen points); a host without a window ignores it.
    virtual void Resize(int /*width*/, int /*height*/) {}
    // The bounding box on screen of an active object's rectangle (output pixels, y down: x and y are its
    // top-left corner); none when there is no such object.
    virtual std::optional<engine::Rect> ObjectBounds(const std::string& /*name*/) { return std::nullopt; }
    // The window's size in output pixels, for points that default to its centre.
    virtual engine::Vector2 OutputSize() { return {0, 0}; }
    virtual Result<void> Screenshot(const std::string& path) = 0;
    virtual void Quit() = 0;
};

// Replays a script into a host, a frame at a time.
class ScriptPlayer {
public:
    enum class State { Running, Finished, Failed };
    // Seconds a command waits for its object, thumbnail or text before the script fails.
    static constexpr double kDefaultTimeout = 10;
    static constexpr int kDefaultDragFrames = 12;

    explicit ScriptPlayer(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}

    // Runs this frame's part of the script: the commands that finish without waiting, up to the first that
    // needs later frames or gives input (the next one starts in the next frame). `deltaSeconds` is the
    // length of the frame that just ran.
    State Tick(ScriptHost& host, double deltaSeconds);
    State state() const { return state_; }
    // Why the script failed: its line and the reason.
    const std::string& error() const { return error_; }

private:
    enum class Step { Done, Again };
    Step Run(const ScriptCommand& c, ScriptHost& host);
    std::optional<engine::Vector2> Resolve(const ScriptPoint& p, ScriptHost& host, engine::Vector2 base);
    Step Fail(const ScriptCommand& c, const std::string& why);
    Step WaitOrFail(const ScriptCommand& c, const std::string& why);

    std::vector<ScriptCommand> commands_;
    size_t next_ = 0;
    int frame_ = 0;
    double elapsed_ = 0;
    double commandElapsed_ = 0;
    engine::Vector2 a_;
    engine::Vector2 b_;
    engine::Vector2 pointer_;
    State state_ = State::Running;
    std::string error_;
};

}  // namespace arcon::sdl
