/*
 * Turns text into cached textures: Render looks a text up by all that shapes its pixels, and on a
 * miss takes a font from Font, rasterises the text and stores the result. Each use stamps the
 * entry with the frame counter, which EndFrame advances after dropping idle entries. The cache
 * owns the textures, so a returned image must not be kept past its entry's removal.
 */
#include "platform/sdl/text_renderer.h"

#include <algorithm>
#include <filesystem>

#include "platform/engine/debug_log.h"

namespace arcon::sdl {

namespace {
constexpr int kMinPixelSize = 4;
constexpr int kMaxPixelSize = 300;
}  // namespace

TextRenderer::TextRenderer(SDL_Renderer* renderer, std::string fontPath, std::string boldFontPath)
    : renderer_(renderer), fontPath_(std::move(fontPath)), boldFontPath_(std::move(boldFontPath)) {
    // Initialises SDL_ttf only if nobody has yet. On failure ok_ stays false and Font returns
    // null.
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        engine::DebugLog::Log(std::string("Text rendering unavailable: ") + TTF_GetError());
        return;
    }
    ok_ = std::filesystem::exists(fontPath_);
    if (!ok_) engine::DebugLog::Log("Font not found: " + fontPath_);
}

// The returned pointer belongs to fonts_, whose entries are not erased while the renderer lives.
// Sizes are clamped before the lookup, so 2 and 4 share one font.
TTF_Font* TextRenderer::Font(int pixelSize, ui::FontStyle style) {
    if (!ok_) return nullptr;
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    auto key = std::make_pair(pixelSize, static_cast<int>(style));
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second.get();

    const bool bold = style == ui::FontStyle::Bold || style == ui::FontStyle::BoldAndItalic;
    const bool italic = style == ui::FontStyle::Italic || style == ui::FontStyle::BoldAndItalic;
    const bool boldFile = bold && std::filesystem::exists(boldFontPath_);
    FontPtr font(TTF_OpenFont(boldFile ? boldFontPath_.c_str() : fontPath_.c_str(), pixelSize));
    if (!font) {
        engine::DebugLog::Log(std::string("Font cannot be opened: ") + TTF_GetError());
        // One failed open turns off all fonts, which also stops the message repeating with each
        // text.
        ok_ = false;
        return nullptr;
    }
    int ttfStyle = TTF_STYLE_NORMAL;
    // Bold is synthesised only when there is no bold file, or it would be thickened twice; italic
    // is always synthesised.
    if (bold && !boldFile) ttfStyle |= TTF_STYLE_BOLD;
    if (italic) ttfStyle |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(font.get(), ttfStyle);
    TTF_Font* raw = font.get();
    fonts_.emplace(key, std::move(font));
    return raw;
}

// A failure is not cached, so the same text is tried again on the next call.
TextImage TextRenderer::Render(const std::string& utf8, int pixelSize, ui::FontStyle style, int wrapWidth,
                               HorizontalAlign align) {
    if (utf8.empty()) return {};
    Key key{utf8, pixelSize, static_cast<int>(style), std::max(wrapWidth, 0), static_cast<int>(align)};
    auto found = texts_.find(key);
    if (found != texts_.end()) {
        found->second.lastUsed = frame_;
        return {found->second.texture.get(), found->second.width, found->second.height};
    }
    TTF_Font* font = Font(pixelSize, style);
    if (!font) return {};
    int ttfAlign = TTF_WRAPPED_ALIGN_LEFT;
    if (align == HorizontalAlign::Center) ttfAlign = TTF_WRAPPED_ALIGN_CENTER;
    if (align == HorizontalAlign::Right) ttfAlign = TTF_WRAPPED_ALIGN_RIGHT;
    // The font is shared by texts of different alignment, so this is set before each rendering.
    TTF_SetFontWrappedAlign(font, ttfAlign);
    const SDL_Color white{255, 255, 255, 255};
    SurfacePtr surface(TTF_RenderUTF8_Blended_Wrapped(font, utf8.c_str(), white,
                                                      static_cast<Uint32>(std::max(wrapWidth, 0))));
    if (!surface) return {};
    TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    if (!texture) return {};
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    Cached cached{std::move(texture), surface->w, surface->h, frame_};
    // Taken before the move; moving the owner into the map leaves the raw texture pointer valid.
    TextImage image{cached.texture.get(), cached.width, cached.height};
    texts_.emplace(std::move(key), std::move(cached));
    return image;
}

int TextRenderer::MeasureWidth(const std::string& utf8, int pixelSize, ui::FontStyle style) {
    TTF_Font* font = Font(pixelSize, style);
    int w = 0;
    int h = 0;
    if (!font || utf8.empty() || TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Without a font the requested size stands in, so callers still get a usable line height.
int TextRenderer::LineHeight(int pixelSize, ui::FontStyle style) {
    TTF_Font* font = Font(pixelSize, style);
    return font ? TTF_FontLineSkip(font) : pixelSize;
}

void TextRenderer::EndFrame(int maxIdleFrames) {
    for (auto it = texts_.begin(); it != texts_.end();) {
        // With 120, a text last used in frame 10 survives frame 130 and is dropped at the end of
        // frame 131.
        if (frame_ - it->second.lastUsed > static_cast<uint64_t>(maxIdleFrames)) {
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    ++frame_;
}

}  // namespace arcon::sdl
