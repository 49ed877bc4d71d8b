/*
 * Paints the active scene tree with an SDL renderer, once per call of Draw. Draw first collects
 * the objects that clip their children, then walks each root depth-first. For each visited object
 * it builds a frame that maps local units, y up, to output pixels, y down, and hands it to the
 * painters for images, controls and text. The painters work in local units and end in one textured
 * quad call, so position, rotation and scale are applied in a single place. The clip rectangle is
 * state of the renderer shared by all painters: it is set before each object, and a painter that
 * narrows it must put it back.
 */
#include "platform/sdl/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/graphics/sprite.h"
#include "platform/graphics/texture.h"
#include "platform/input/input.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "platform/sdl/video_playback.h"
#include "platform/ui/aspect_fit.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"

namespace arcon::sdl {

using engine::Color;
using engine::Rect;
using engine::SceneObject;
using engine::Vector2;

namespace {

// Side of the circle texture in texels. The texture is made once and stretched to the size each
// circle needs.
constexpr int kCircleSide = 64;
// A control caption's font shrinks to this part of its size before its end is cut off.
constexpr float kSmallestCaptionScale = 0.72f;
constexpr Color kTrackColor{0.78f, 0.80f, 0.84f, 1};
constexpr Color kAccentColor{0.20f, 0.50f, 0.90f, 1};
constexpr Color kFieldBackground{1, 1, 1, 1};
constexpr Color kFieldBorder{0.60f, 0.62f, 0.66f, 1};
constexpr Color kPlaceholderColor{0.55f, 0.55f, 0.58f, 1};
constexpr Color kFieldTextColor{0.12f, 0.12f, 0.14f, 1};
constexpr Color kButtonColor{0.92f, 0.92f, 0.94f, 1};
// The caret shows for this long, then hides for as long.
constexpr Uint32 kCaretBlinkMs = 530;

SDL_Color ToSdl(Color c) {
    auto byte = [](float v) { return static_cast<Uint8>(std::lround(engine::Clamp01(v) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// t = 0 gives a and t = 1 gives b. Alpha is mixed too, so a caller that wants to keep the alpha of
// a must give b the same alpha.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The state a control shows: disabled, pressed, under the mouse, or none of these.
enum class ControlState { Normal, Hover, Pressed, Disabled };

// The first live selectable component decides and later ones are not looked at. The order of the
// tests sets the priority: disabled wins over everything, even for an input field, and pressed
// wins over hover.
ControlState StateOf(const SceneObject& object) {
    for (const auto& c : object.components()) {
        auto* s = dynamic_cast<const ui::Selectable*>(c.get());
        if (!s || !c->IsAlive()) continue;
        if (!s->IsInteractable()) return ControlState::Disabled;
        // An input field shows its focus instead.
        if (dynamic_cast<const ui::InputField*>(s) != nullptr) return ControlState::Normal;
        if (s->isPressed()) return ControlState::Pressed;
        if (object.transform().ContainsScreenPoint(input::Input::mousePosition())) return ControlState::Hover;
        return ControlState::Normal;
    }
    // An object without a selectable is drawn as normal, which is why images that are not on a
    // control keep their colour.
    return ControlState::Normal;
}

// A control's face colour in its state: lighter under the mouse, darker while pressed, faded and grey when
// disabled. Plain images keep their colour.
Color Themed(Color base, ControlState state) {
    switch (state) {
        case ControlState::Normal:
            return base;
        case ControlState::Hover:
            return Mix(base, Color::White(), 0.18f);
        case ControlState::Pressed:
            // The black carries the base's alpha, so pressing darkens without making the control
            // more opaque or transparent. A channel of 0.5 becomes 0.5 - 0.5 * 0.22 = 0.39.
            return Mix(base, Color{0, 0, 0, base.a}, 0.22f);
        case ControlState::Disabled: {
            // The plain average of the channels is the grey that the colour is pulled towards.
            // Opaque red (1, 0, 0) has grey 0.33, goes to about (0.53, 0.23, 0.23), then towards
            // light grey to about (0.64, 0.43, 0.43), and ends with alpha 0.6.
            const float grey = (base.r + base.g + base.b) / 3;
            return Multiply(
                Mix(Mix(base, Color{grey, grey, grey, base.a}, 0.7f), Color{0.9f, 0.9f, 0.9f, base.a}, 0.3f),
                Color{1, 1, 1, 0.6f});
        }
    }
    // Reached only by a value outside the enum.
    return base;
}

// The tint a control gives its own image display.
Color ControlTint(const SceneObject& object) { return Themed(Color::White(), StateOf(object)); }

bool HasControl(const SceneObject& object) {
    return object.GetComponent<ui::Button>() != nullptr || object.GetComponent<ui::Toggle>() != nullptr;
}

// The caption of a button or toggle: one line, fitted to the control.
bool IsControlCaption(const SceneObject& object) {
    // Only the object itself and its direct parent count, so a label nested two levels below a
    // button is laid out as ordinary text.
    const SceneObject* parent = object.parent();
    return HasControl(object) || (parent != nullptr && HasControl(*parent));
}

// The inset is capped at half the shorter side, so the result never gets a negative size.
// Insetting a 10 by 4 rectangle by 3 uses 2 and leaves 6 by 0, which DrawTexture then skips.
Rect Inset(Rect r, float by) {
    by = std::min({by, r.width / 2, r.height / 2});
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// No value means no clipping at all. Rectangles that do not overlap must therefore give an empty
// rectangle, because returning none would lift the clip and show everything.
std::optional<SDL_Rect> Intersect(std::optional<SDL_Rect> a, SDL_Rect b) {
    if (!a) return b;
    SDL_Rect out;
    if (!SDL_IntersectRect(&*a, &b, &out)) return SDL_Rect{0, 0, 0, 0};
    return out;
}

// The texels are white and only alpha varies, so the vertex colour alone decides the colour of a
// drawn circle.
TexturePtr MakeCircle(SDL_Renderer* renderer) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kCircleSide) * kCircleSide * 4);
    const float radius = kCircleSide / 2.0f;
    for (int y = 0; y < kCircleSide; ++y) {
        for (int x = 0; x < kCircleSide; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - radius;
            const float dy = static_cast<float>(y) + 0.5f - radius;
            // Distance from the texel's centre to the rim, limited to 0..1, which softens the edge
            // over about one texel. At x = 0, y = 31 the centre is 31.504 from the middle, so the
            // coverage is 0.496 and the alpha 126. The corners come out negative and clamp to 0.
            const float coverage = engine::Clamp01(radius - std::sqrt(dx * dx + dy * dy));
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * kCircleSide + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return UploadRgba(renderer, pixels.data(), kCircleSide, kCircleSide);
}

}  // namespace

// Tries sizes one pixel at a time from the full size down, then cuts the text at the smallest
// size. At 20 pixels the smallest is 14. The returned text and size belong together: the text is
// only known to fit at that size.
Fitted FitLine(TextRenderer& text, const std::string& line, int pixelSize, ui::FontStyle style, int width) {
    const int smallest = std::max(1, static_cast<int>(std::lround(pixelSize * kSmallestCaptionScale)));
    for (int size = pixelSize; size >= smallest; --size) {
        if (text.MeasureWidth(line, size, style) <= width) return {line, size};
    }
    // The longest prefix that fits with the ellipsis after it.
    const std::string ellipsis = "…";
    // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), because the search below
    // cuts between code points and not inside one.
    int codePoints = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++codePoints;
    // Binary search for the longest prefix, relying on a longer prefix not being narrower. Every
    // length tried and accepted is in low, every one rejected is above high. Zero is never
    // measured, so a width too small for even the ellipsis still yields the ellipsis alone.
    int low = 0;
    int high = codePoints;
    while (low < high) {
        // Rounds up so that the range shrinks on each pass. With low = 3 and high = 4, rounding
        // down would test 3 again, set low to 3 and never end.
        const int mid = (low + high + 1) / 2;
        if (text.MeasureWidth(Utf8Prefix(line, mid) + ellipsis, smallest, style) <= width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // Spaces at the cut are dropped, so "Save as" cut after its space reads "Save…" and not "Save
    // …".
    std::string prefix = Utf8Prefix(line, low);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return {prefix + ellipsis, smallest};
}

// The axes are the pixel vectors of one local unit, so they already hold rotation, scale and the
// flip of y.
SDL_FPoint ObjectFrame::Map(Vector2 local) const {
    Vector2 p = origin + axisX * local.x + axisY * local.y;
    return {p.x, p.y};
}

// All four corners are mapped because under rotation any of them can be the outermost. A rotated
// viewport thus clips to its upright bounding box and not to its slanted edges.
SDL_Rect ObjectFrame::Bounds(Rect local) const {
    SDL_FPoint corners[4] = {Map(local.Min()), Map({local.x, local.y + local.height}), Map(local.Max()),
                             Map({local.x + local.width, local.y})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const SDL_FPoint& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // Rounds outwards so that partly covered pixels stay inside. A span from 10.2 to 20.5 gives x
    // = 10 and width 11.
    const int x0 = static_cast<int>(std::floor(minX));
    const int y0 = static_cast<int>(std::floor(minY));
    return {x0, y0, static_cast<int>(std::ceil(maxX)) - x0, static_cast<int>(std::ceil(maxY)) - y0};
}

// Finds the mapping by transforming the local origin and one unit step along each axis, then
// flipping y. With an output height of 600, an origin at y = 100 lands on pixel row 500, and a
// vertical step of 2 up becomes -2.
ObjectFrame FrameOf(const SceneObject& object, int outputHeight) {
    const engine::RectTransform& t = object.transform();
    const engine::Vector3 o = t.TransformPoint({0, 0, 0});
    const engine::Vector3 x = t.TransformPoint({1, 0, 0});
    const engine::Vector3 y = t.TransformPoint({0, 1, 0});
    ObjectFrame f;
    const auto h = static_cast<float>(outputHeight);
    f.origin = {o.x, h - o.y};
    f.axisX = {x.x - o.x, -(x.y - o.y)};
    f.axisY = {y.x - o.x, -(y.y - o.y)};
    f.rect = t.rect();
    // Pixels per local unit, taken along the x axis only. It turns font sizes and line widths into
    // pixels and back, and is 0 when that axis has collapsed, so callers guard their divisions.
    f.scale = f.axisX.Length();
    return f;
}

// Takes a lead byte together with its continuation bytes as one step. Two code points of "añb" are
// 3 bytes. A count past the end gives the whole text, and zero or less gives an empty one.
std::string Utf8Prefix(const std::string& text, int codePoints) {
    size_t i = 0;
    int seen = 0;
    while (i < text.size() && seen < codePoints) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++seen;
    }
    return text.substr(0, i);
}

// The texture cache, text renderer and video playback are kept as pointers and must outlive this
// object. The video may be null, which DrawImage checks. The circle is uploaded here, so the SDL
// renderer must already exist.
SceneRenderer::SceneRenderer(SDL_Renderer* renderer, TextureCache& textures, TextRenderer& text,
                             const VideoPlayback* video)
    : renderer_(renderer), textures_(&textures), text_(&text), video_(video), circle_(MakeCircle(renderer)) {}

// Without a texture SDL fills the triangles with the vertex colour, and the texture coordinates
// have no effect.
void SceneRenderer::FillRect(const ObjectFrame& frame, Rect local, Color color) {
    DrawTexture(frame, local, nullptr, {0, 0, 1, 1}, color);
}

void SceneRenderer::DrawCircle(const ObjectFrame& frame, Rect local, Color color) {
    DrawTexture(frame, local, circle_.get(), {0, 0, 1, 1}, color);
}

// Empty rectangles and fully transparent colours are dropped here, so painters may pass sizes that
// came out as zero or negative. The corners are mapped one by one, which lets rotated objects draw
// correctly.
void SceneRenderer::DrawTexture(const ObjectFrame& frame, Rect local, SDL_Texture* texture, SDL_FRect uv,
                                Color color) {
    if (local.width <= 0 || local.height <= 0 || color.a <= 0) return;
    const SDL_Color c = ToSdl(color);
    // Local y runs up and texture v runs down, so the top edge of the rectangle takes v = uv.y.
    SDL_Vertex v[4] = {
        {frame.Map({local.x, local.y}), c, {uv.x, uv.y + uv.h}},
        {frame.Map({local.x, local.y + local.height}), c, {uv.x, uv.y}},
        {frame.Map({local.x + local.width, local.y + local.height}), c, {uv.x + uv.w, uv.y}},
        {frame.Map({local.x + local.width, local.y}), c, {uv.x + uv.w, uv.y + uv.h}},
    };
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, indices, 6);
}

void SceneRenderer::SetClip(std::optional<SDL_Rect> clip) {
    if (clip) {
        SDL_RenderSetClipRect(renderer_, &*clip);
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
    }
}

void SceneRenderer::Draw(const engine::Engine& engine) {
    // Read again for each frame because the window can change size. FrameOf needs the height to
    // flip y, so this must come before the walk.
    SDL_GetRendererOutputSize(renderer_, &outputWidth_, &outputHeight_);
    // The set holds raw object pointers and is valid for this frame only. It is filled before
    // anything is drawn because a scroll view may name another object as its viewport, and that
    // object carries no mark of it when the walk reaches it.
    viewports_.clear();
    for (SceneObject* o : engine.AllObjects(engine::IncludeInactive::No)) {
        for (ui::ScrollView* view : o->GetComponents<ui::ScrollView>()) {
            if (!view->enabled) continue;
            // A scroll view with no viewport assigned clips to its own object.
            viewports_.insert(view->viewport ? view->viewport.Get() : &view->gameObject());
        }
        if (o->GetComponent<ui::RectMask>() != nullptr) viewports_.insert(o);
    }
    for (int i = 0; i < engine.rootCount(); ++i) {
        if (SceneObject* root = engine.GetRoot(i)) DrawTree(*root, std::nullopt);
    }
    // Leaves the renderer unclipped for whatever is drawn after the scene.
    SetClip(std::nullopt);
}

// An object is painted before its children and siblings go in order, so later ones cover earlier
// ones. An inactive or dying object hides its whole subtree.
void SceneRenderer::DrawTree(const SceneObject& object, std::optional<SDL_Rect> clip) {
    if (!object.activeSelf() || object.destroyPending()) return;
    // Set again for every object, since the subtree of an earlier sibling may have left a narrower
    // clip behind.
    SetClip(clip);
    const ObjectFrame frame = FrameOf(object, outputHeight_);
    DrawObject(object, frame);
    if (object.childCount() == 0) return;
    std::optional<SDL_Rect> childClip = clip;
    // A viewport narrows only its children; its own drawing keeps the inherited clip. Intersecting
    // means a nested viewport can never show more than the outer one: 0..100 with 50..150 leaves
    // 50..100.
    if (viewports_.contains(&object)) childClip = Intersect(clip, frame.Bounds(frame.rect));
    for (int i = 0; i < object.childCount(); ++i) {
        if (SceneObject* child = object.GetChild(i)) DrawTree(*child, childClip);
    }
}

// One object may carry several of these components, so the order is the layering: the face first,
// then the control's parts, and the label on top. An image takes the place of the default face.
void SceneRenderer::DrawObject(const SceneObject& object, const ObjectFrame& frame) {
    const bool hasImage = object.GetComponent<ui::Image>() != nullptr;
    if (hasImage) {
        DrawImage(object, frame);
    } else if (object.GetComponent<ui::Button>() || object.GetComponent<ui::Toggle>()) {
        DrawDefaultButton(object, frame);
    }
    if (object.GetComponent<ui::Slider>()) DrawSlider(object, frame);
    if (object.GetComponent<ui::Toggle>()) DrawToggle(object, frame);
    if (object.GetComponent<ui::InputField>()) DrawInputField(object, frame);
    if (object.GetComponent<ui::Label>()) DrawLabel(object, frame);
}

void SceneRenderer::DrawImage(const SceneObject& object, const ObjectFrame& frame) {
    for (ui::Image* image : object.GetComponents<ui::Image>()) {
        if (!image->enabled) continue;
        const Color color = Themed(image->color, StateOf(object));
        Rect r = frame.rect;
        SDL_Texture* texture = nullptr;
        SDL_FRect uv{0, 0, 1, 1};
        float contentW = 0;
        float contentH = 0;
        // A video playing on this object takes precedence over the sprite. With neither, the
        // texture stays null and the image becomes a plain rectangle in its colour.
        if (std::optional<VideoSurface> v = video_ ? video_->SurfaceFor(&object) : std::nullopt) {
            texture = v->texture;
            contentW = static_cast<float>(v->width);
            contentH = static_cast<float>(v->height);
        } else if (image->sprite && image->sprite->texture()) {
            const graphics::Sprite& sprite = *image->sprite;
            texture = textures_->Get(sprite.texture());
            // Skipped entirely, since going on with a null texture would paint a solid block where
            // the picture belongs.
            if (!texture) continue;
            const auto tw = static_cast<float>(sprite.texture()->width());
            const auto th = static_cast<float>(sprite.texture()->height());
            const Rect s = sprite.rect();
            // A sprite whose texture was resized under it (a picture reduced in place) would reach past the
            // texture; it shows the part that is there, stretched over the whole display.
            const float u0 = engine::Clamp01(s.x / tw);
            const float u1 = engine::Clamp01((s.x + s.width) / tw);
            // The sprite's rectangle is measured from the bottom of the texture while v runs from
            // the top. In a texture 100 high, a sprite at y = 10 with height 30 covers v from 0.6
            // to 0.9.
            const float v0 = engine::Clamp01((th - s.y - s.height) / th);
            const float v1 = engine::Clamp01((th - s.y) / th);
            if (u1 <= u0 || v1 <= v0) continue;
            uv = {u0, v0, u1 - u0, v1 - v0};
            contentW = s.width;
            contentH = s.height;
        }
        // The content size is still 0 when there is no texture, so a plain colour always fills the
        // whole rectangle.
        if (texture && image->preserveAspect)
            r = ui::FitKeepingAspect({contentW, contentH}, r, object.transform().pivot);
        DrawTexture(frame, r, texture, uv, color);
    }
}

void SceneRenderer::DrawDefaultButton(const SceneObject& object, const ObjectFrame& frame) {
    // A control without an image display of its own still needs a face to be found.
    if (object.GetComponent<ui::Toggle>()) return;
    const Color tint = ControlTint(object);
    // The border is the full rectangle, and the smaller face painted over it leaves only the rim
    // visible.
    FillRect(frame, frame.rect, Multiply(kFieldBorder, tint));
    // Dividing by the scale keeps the rim 2 output pixels wide: at scale 2 it is 1 local unit. The
    // lower limit avoids dividing by zero.
    FillRect(frame, Inset(frame.rect, 2 / std::max(frame.scale, 0.01f)), Multiply(kButtonColor, tint));
}

void SceneRenderer::DrawSlider(const SceneObject& object, const ObjectFrame& frame) {
    const ui::Slider* slider = object.GetComponent<ui::Slider>();
    const Rect r = frame.rect;
    // The track is shortened by half a knob at each end, so the knob stays inside the rectangle
    // for values from 0 to 1. In a 200 by 30 slider the knob is 30, the track runs from 15 to 185,
    // and the value 0.5 puts the centre at 100.
    const float knob = std::min(r.height, 40.0f);
    const float trackH = std::max(knob * 0.25f, 2.0f);
    const float left = r.x + knob / 2;
    const float width = std::max(r.width - knob, 0.0f);
    const float centerY = r.y + r.height / 2;
    const float at = left + width * slider->normalizedValue();
    const Color tint = ControlTint(object);
    FillRect(frame, {left, centerY - trackH / 2, width, trackH}, Multiply(kTrackColor, tint));
    FillRect(frame, {left, centerY - trackH / 2, at - left, trackH}, Multiply(kAccentColor, tint));
    // Two circles make the outlined knob. For a knob of 4 units or less the inner one has no size
    // and is skipped.
    DrawCircle(frame, {at - knob / 2, centerY - knob / 2, knob, knob}, Multiply(kFieldBorder, tint));
    DrawCircle(frame, {at - knob / 2 + 2, centerY - knob / 2 + 2, knob - 4, knob - 4},
               Multiply(kFieldBackground, tint));
}

void SceneRenderer::DrawToggle(const SceneObject& object, const ObjectFrame& frame) {
    const ui::Toggle* toggle = object.GetComponent<ui::Toggle>();
    const Rect r = frame.rect;
    const float side = std::min(r.height, r.width) * 0.8f;
    // The same margin on the left as above and below keeps the box at the left end, with the rest
    // free for a caption. A 200 by 40 toggle gets a box of 32 with margins of 4.
    const Rect box{r.x + (r.height - side) / 2, r.y + (r.height - side) / 2, side, side};
    const Color tint = ControlTint(object);
    FillRect(frame, box, Multiply(kFieldBorder, tint));
    FillRect(frame, Inset(box, side * 0.08f), Multiply(kFieldBackground, tint));
    // An inset of a quarter on each side leaves a mark half as wide as the box.
    if (toggle->isOn()) FillRect(frame, Inset(box, side * 0.25f), Multiply(kAccentColor, tint));
}

void SceneRenderer::DrawLabel(const SceneObject& object, const ObjectFrame& frame) {
    for (ui::Label* label : object.GetComponents<ui::Label>()) {
        if (!label->enabled) continue;
        const std::string text = label->plainText();
        if (text.empty() || frame.scale <= 0) continue;
        // Text is rasterised at its final pixel size and then measured back into local units, so
        // it is not stretched when drawn. Font size 14 at scale 1.5 gives 21 pixels.
        int pixelSize = std::max(1, static_cast<int>(std::lround(label->fontSize * frame.scale)));
        int wrap = std::max(1, static_cast<int>(std::floor(frame.rect.width * frame.scale)));
        std::string shown = text;
        if (IsControlCaption(object) || label->overflow == ui::TextOverflow::OneLine) {
            // A caption keeps to one line: the font shrinks within limits, then the end gives way to "…".
            const Fitted fitted = FitLine(*text_, text, pixelSize, label->fontStyle, wrap);
            pixelSize = fitted.pixelSize;
            shown = fitted.text;
            // The line already fits, so wrapping is turned off.
            wrap = 0;
        }
        HorizontalAlign align = HorizontalAlign::Left;
        float vertical = 1;  // 1 top, 0.5 middle, 0 bottom
        switch (label->alignment) {
            case ui::TextAlignment::UpperLeft:
                break;
            case ui::TextAlignment::UpperCenter:
                align = HorizontalAlign::Center;
                break;
            case ui::TextAlignment::UpperRight:
                align = HorizontalAlign::Right;
                break;
            case ui::TextAlignment::MiddleLeft:
                vertical = 0.5f;
                break;
            case ui::TextAlignment::MiddleCenter:
                align = HorizontalAlign::Center;
                vertical = 0.5f;
                break;
            case ui::TextAlignment::MiddleRight:
                align = HorizontalAlign::Right;
                vertical = 0.5f;
                break;
            case ui::TextAlignment::LowerLeft:
                vertical = 0;
                break;
            case ui::TextAlignment::LowerCenter:
                align = HorizontalAlign::Center;
                vertical = 0;
                break;
            case ui::TextAlignment::LowerRight:
                align = HorizontalAlign::Right;
                vertical = 0;
                break;
        }
        const TextImage image = text_->Render(shown, pixelSize, label->fontStyle, wrap, align);
        if (!image.texture) continue;
        const float w = static_cast<float>(image.width) / frame.scale;
        const float h = static_cast<float>(image.height) / frame.scale;
        const Rect r = frame.rect;
        float x = r.x;
        if (align == HorizontalAlign::Center) x = r.x + (r.width - w) / 2;
        if (align == HorizontalAlign::Right) x = r.x + r.width - w;
        // Shares out the spare height, with y running up. For a text 16 high in a rectangle 40
        // high the offset is 24 at the top, 12 in the middle and 0 at the bottom. If the text is
        // taller, an upper label keeps its top edge and runs out below.
        const float y = r.y + (r.height - h) * vertical;
        DrawTexture(frame, {x, y, w, h}, image.texture, {0, 0, 1, 1}, label->color);
    }
}

void SceneRenderer::DrawInputField(const SceneObject& object, const ObjectFrame& frame) {
    const ui::InputField* field = object.GetComponent<ui::InputField>();
    const Rect r = frame.rect;
    // An image on the same object has already painted the background, and filling here would cover
    // it.
    if (!object.GetComponent<ui::Image>()) FillRect(frame, r, kFieldBackground);
    // The frame that makes an input read as one: thicker and in the accent while it has the focus.
    const float line = (field->isFocused() ? 2.5f : 1.25f) / std::max(frame.scale, 0.01f);
    const Color border = field->isFocused() ? kAccentColor : kFieldBorder;
    FillRect(frame, {r.x, r.y, r.width, line}, border);
    FillRect(frame, {r.x, r.y + r.height - line, r.width, line}, border);
    FillRect(frame, {r.x, r.y, line, r.height}, border);
    FillRect(frame, {r.x + r.width - line, r.y, line, r.height}, border);
    // Everything below divides by the scale.
    if (frame.scale <= 0) return;
    const bool multiLine = field->lineType == ui::InputLineType::MultiLine;
    // Multi-line fields use a fixed size, while a single line takes half the field's height within
    // limits: a height of 40 gives 20, and 100 gives 32 and not 50.
    const float fontUnits = std::clamp(multiLine ? 24.0f : r.height * 0.5f, 8.0f, 32.0f);
    const int pixelSize = std::max(1, static_cast<int>(std::lround(fontUnits * frame.scale)));
    const float pad = fontUnits * 0.4f;
    const Rect area = Inset(r, pad);
    const std::string shown = field->displayText();
    const bool placeholder = shown.empty();
    const std::string& text = placeholder ? field->placeholder : shown;
    const ui::FontStyle style = placeholder ? ui::FontStyle::Italic : ui::FontStyle::Normal;
    const int wrap = multiLine ? std::max(1, static_cast<int>(area.width * frame.scale)) : 0;

    // A single line scrolls left so that the caret stays in view.
    float shift = 0;
    float caretX = 0;
    const float lineH = static_cast<float>(text_->LineHeight(pixelSize, style)) / frame.scale;
    // A focused empty field also gets here; its text before the caret is empty, so the caret
    // stands at the start of the placeholder.
    if (!placeholder || field->isFocused()) {
        const std::string before = Utf8Prefix(shown, field->caretPosition());
        caretX =
            static_cast<float>(text_->MeasureWidth(before, pixelSize, ui::FontStyle::Normal)) / frame.scale;
        // With the caret at 250 in an area 200 wide, the text moves left by 50. Without focus the
        // text is shown from its start.
        if (!multiLine && field->isFocused() && caretX > area.width) shift = caretX - area.width;
    }
    // The clip in force is saved because a label on the same object is drawn afterwards under it.
    SDL_Rect saved;
    const bool hadClip = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
    SDL_RenderGetClipRect(renderer_, &saved);
    SDL_Rect fieldClip = frame.Bounds(area);
    // Keeps the text inside an enclosing viewport as well as inside the field.
    if (hadClip) SDL_IntersectRect(&saved, &fieldClip, &fieldClip);
    SDL_RenderSetClipRect(renderer_, &fieldClip);

    const TextImage image = text_->Render(text, pixelSize, style, wrap, HorizontalAlign::Left);
    float textTop = area.y + area.height;
    // Centres by line height and not by image height, so text and caret share one top edge. An
    // area 24 high with a line of 20 puts the top at 22, leaving 2 above and below.
    if (!multiLine) textTop = area.y + (area.height + lineH) / 2;
    if (image.texture) {
        const float w = static_cast<float>(image.width) / frame.scale;
        const float h = static_cast<float>(image.height) / frame.scale;
        DrawTexture(frame, {area.x - shift, textTop - h, w, h}, image.texture, {0, 0, 1, 1},
                    placeholder ? kPlaceholderColor : kFieldTextColor);
    }
    // Integer division numbers the blink periods and even ones show the caret. The clock is
    // global, so the blink does not restart on focus or typing.
    const bool caretOn = (SDL_GetTicks() / kCaretBlinkMs) % 2 == 0;
    if (field->isFocused() && caretOn && !multiLine) {
        // At least 1.5 pixels and at least one local unit, so the caret does not get too thin at
        // small scales.
        const float caretW = std::max(1.5f / frame.scale, 1.0f);
        FillRect(frame, {area.x + caretX - shift, textTop - lineH, caretW, lineH}, kFieldTextColor);
    }
    if (hadClip) {
        SDL_RenderSetClipRect(renderer_, &saved);
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
    }
}

}  // namespace arcon::sdl
