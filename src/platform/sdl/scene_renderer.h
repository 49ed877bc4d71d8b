#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <SDL.h>

#include "platform/engine/math.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/ui/label.h"

namespace arcon::engine {
class Engine;
class SceneObject;
}  // namespace arcon::engine

namespace arcon::sdl {

class TextureCache;
class TextRenderer;
class VideoPlayback;

// Where an object's rectangle lies on the output: its local point p goes to origin + p.x * axisX + p.y *
// axisY in output pixels (y down). Rotation, scale and the parent chain are all in the three vectors.
struct ObjectFrame {
    engine::Vector2 origin;
    engine::Vector2 axisX;
    engine::Vector2 axisY;
    engine::Rect rect;
    // Output pixels per local unit along x (the uniform scale of the object on screen).
    float scale = 1;

    SDL_FPoint Map(engine::Vector2 local) const;
    // The axis-aligned output rectangle around a local rectangle.
    SDL_Rect Bounds(engine::Rect local) const;
};

// The frame of an object for an output `outputHeight` pixels high (the overlay canvas has y up; SDL y down).
ObjectFrame FrameOf(const engine::SceneObject& object, int outputHeight);

// Draws the scene's UI objects: the active ones, parents before children, later siblings above earlier ones.
// Image displays (sprite or plain colour, preserve aspect), labels, input fields with their caret, buttons,
// sliders and toggles, and the children of every scroll view's viewport and of every mask clipped to it.
class SceneRenderer {
public:
    SceneRenderer(SDL_Renderer* renderer, TextureCache& textures, TextRenderer& text,
                  const VideoPlayback* video = nullptr);

    void Draw(const engine::Engine& engine);

    // Drawing primitives in a frame's local coordinates, shared with the other overlays of the driver.
    void FillRect(const ObjectFrame& frame, engine::Rect local, engine::Color color);
    void DrawTexture(const ObjectFrame& frame, engine::Rect local, SDL_Texture* texture, SDL_FRect uv,
                     engine::Color color);
    void DrawCircle(const ObjectFrame& frame, engine::Rect local, engine::Color color);

private:
    void DrawTree(const engine::SceneObject& object, std::optional<SDL_Rect> clip);
    void DrawObject(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawImage(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawLabel(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawInputField(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawSlider(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawToggle(const engine::SceneObject& object, const ObjectFrame& frame);
    void DrawDefaultButton(const engine::SceneObject& object, const ObjectFrame& frame);
    void SetClip(std::optional<SDL_Rect> clip);

    SDL_Renderer* renderer_;
    TextureCache* textures_;
    TextRenderer* text_;
    const VideoPlayback* video_;
    TexturePtr circle_;
    std::unordered_set<const engine::SceneObject*> viewports_;
    int outputHeight_ = 0;
    int outputWidth_ = 0;
};

// A line fitted to a width in pixels: at the given font size if it fits, else at the largest smaller size
// down to 72 % that fits, else at that smallest size, cut short with "…" after it.
struct Fitted {
    std::string text;
    int pixelSize = 0;
};
Fitted FitLine(TextRenderer& text, const std::string& line, int pixelSize, ui::FontStyle style, int width);

// The first `codePoints` code points of UTF-8 text.
std::string Utf8Prefix(const std::string& text, int codePoints);

}  // namespace arcon::sdl
