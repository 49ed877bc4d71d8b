#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include <SDL.h>

#include "platform/sdl/sdl_handles.h"
#include "platform/ui/label.h"

namespace arcon::sdl {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDefaultBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

enum class HorizontalAlign { Left, Center, Right };

// A line or block of text as a white texture, to be tinted when drawn.
struct TextImage {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

// Text with SDL2_ttf: fonts by pixel size and style, rendered texts cached by their text, size, style,
// wrap width and alignment.
class TextRenderer {
public:
    TextRenderer(SDL_Renderer* renderer, std::string fontPath = kDefaultFontPath,
                 std::string boldFontPath = kDefaultBoldFontPath);

    bool ok() const { return ok_; }
    // wrapWidth 0: one line per line break, no wrapping. An empty text gives no texture.
    TextImage Render(const std::string& utf8, int pixelSize, ui::FontStyle style, int wrapWidth,
                     HorizontalAlign align);
    // The width in pixels of the text on one line.
    int MeasureWidth(const std::string& utf8, int pixelSize, ui::FontStyle style);
    int LineHeight(int pixelSize, ui::FontStyle style);
    // Frees the texts not drawn in the last `maxIdleFrames` frames; call once a frame.
    void EndFrame(int maxIdleFrames = 120);

private:
    TTF_Font* Font(int pixelSize, ui::FontStyle style);

    struct Cached {
        TexturePtr texture;
        int width = 0;
        int height = 0;
        uint64_t lastUsed = 0;
    };
    using Key = std::tuple<std::string, int, int, int, int>;

    SDL_Renderer* renderer_;
    std::string fontPath_;
    std::string boldFontPath_;
    bool ok_ = false;
    std::map<std::pair<int, int>, FontPtr> fonts_;
    std::map<Key, Cached> texts_;
    uint64_t frame_ = 0;
};

}  // namespace arcon::sdl
