/*
 * Runs a file browser over the app: a request opens it, pointer input scrolls, enters folders,
 * picks or cancels, and an engine frame hook later hands the result to the callback. The lists of
 * items, kinds and thumbnails are built together and share one index while the browser is open.
 * Draw records the output size, and both painting and hit tests derive their rectangles from it,
 * so a tap is judged by the size last drawn. Closing only parks the result, and a new request is
 * refused until that result has been delivered.
 */
#include "platform/sdl/sdl_gallery_picker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/graphics/image_conversion.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "platform/sdl/video_decoder.h"

namespace arcon::sdl {

namespace {

// Size limit given to both the picture loader and the video decoder when a thumbnail is made.
constexpr int kThumbSide = 256;
// Thumbnails made per drawn frame, so that a large folder does not freeze the window.
constexpr int kThumbsPerFrame = 2;
// Output pixels a press may move on either axis and still be a tap. The comparison is strict, so
// exactly 10 is not yet a drag.
constexpr float kTapSlop = 10;
constexpr const char* kCancelText = "Отмена";
constexpr const char* kEmptyText = "В папке нет подходящих файлов";
constexpr const char* kSaveHereText = "Сохранить здесь";
constexpr const char* kUpName = "..";

// The cast to unsigned char matters: tolower is undefined for negative values, which non-ASCII
// bytes give where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension is lowercased first, so "A.JPG" matches ".jpg". A name without an extension yields
// an empty string, which is in none of the lists.
bool HasExtension(const std::filesystem::path& p, SdlGalleryPicker::Media media) {
    static const std::vector<std::string> kImages{".png", ".jpg", ".jpeg"};
    static const std::vector<std::string> kVideos{".mp4", ".m4v", ".mov", ".webm",
                                                  ".mkv", ".avi", ".3gp", ".ogv"};
    static const std::vector<std::string> kConstructions{".json"};
    const std::string ext = Lower(p.extension().string());
    const auto& list = media == SdlGalleryPicker::Media::Image   ? kImages
                       : media == SdlGalleryPicker::Media::Video ? kVideos
                                                                 : kConstructions;
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// The right and bottom edges are excluded, so a point on the border between two cells belongs to
// one of them only.
bool Inside(SDL_FPoint p, SDL_FRect r) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

void Fill(SDL_Renderer* r, SDL_FRect rect, SDL_Color c) {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(r, &rect);
}

// Wraps the text to the box width and centres it vertically, so text taller than the box spills
// equally above and below. The texture is shared through the renderer's cache and keeps the last
// tint, which is why colour and alpha are set before each copy.
void Text(SDL_Renderer* r, TextRenderer& text, const std::string& s, int size, SDL_FRect box, SDL_Color c,
          HorizontalAlign align) {
    TextImage image = text.Render(s, size, ui::FontStyle::Normal, static_cast<int>(box.w), align);
    if (!image.texture) return;
    float x = box.x;
    if (align == HorizontalAlign::Center) x = box.x + (box.w - static_cast<float>(image.width)) / 2;
    const float y = box.y + (box.h - static_cast<float>(image.height)) / 2;
    SDL_FRect dst{x, y, static_cast<float>(image.width), static_cast<float>(image.height)};
    SDL_SetTextureColorMod(image.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(image.texture, c.a);
    SDL_RenderCopyF(r, image.texture, nullptr, &dst);
}

}  // namespace

// Keeps what Install returns, so that the destructor can put it back.
SdlGalleryPicker::SdlGalleryPicker(std::filesystem::path folder)
    : folder_(std::move(folder)), previous_(GalleryPicker::Install(this)) {}

// The hook's lambda holds this object, so it has to go first; the engine may already be gone,
// hence the check. The earlier picker is restored only if this one is still current, so one
// installed later is not displaced.
SdlGalleryPicker::~SdlGalleryPicker() {
    if (hook_ != 0 && engine::Engine::HasCurrent()) engine::Engine::Current().RemoveFrameHook(hook_);
    if (GalleryPicker::Current() == this) GalleryPicker::Install(previous_);
}

// An environment variable that is set but empty counts as unset. With no HOME the result is
// "./Pictures". Existence is not checked here; Draw shows a message when the folder is missing.
std::filesystem::path SdlGalleryPicker::DefaultFolder(const std::string& setting) {
    if (const char* env = std::getenv("ARCON_GALLERY"); env && *env) return env;
    if (!setting.empty()) return setting;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / "Pictures";
}

// Uses the error_code overloads, so a missing or unreadable folder gives an empty list instead of
// an exception.
std::vector<std::filesystem::path> SdlGalleryPicker::ListMedia(const std::filesystem::path& folder,
                                                               Media media) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // A successful increment clears ec, so an entry whose type cannot be read is skipped and the
    // walk goes on; a failing increment ends it and keeps what was found.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && HasExtension(it->path(), media)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::filesystem::path> SdlGalleryPicker::ListFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_directory follows symbolic links, so a link to a directory is listed as a folder too.
        if (it->is_directory(ec) && !it->path().filename().string().starts_with('.'))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The save name is stored after Open because Open clears it. On a refusal it is left alone, so the
// browse already open keeps its own.
gallery::Permission SdlGalleryPicker::Browse(Media media, gallery::MediaPickCallback callback,
                                             std::string title, std::string saveName) {
    const gallery::Permission p = Open(media, std::move(callback), std::move(title));
    if (p == gallery::Permission::Granted) saveName_ = std::move(saveName);
    return p;
}

// Rebuilds the three parallel lists in display order: the way up, then folders, then files. Each
// push to items_ needs its matching push to entries_, or later lookups by index would read the
// wrong kind.
void SdlGalleryPicker::List() {
    items_.clear();
    entries_.clear();
    std::error_code ec;
    // A relative folder such as "." has no parent path to offer, so the parent is taken from the
    // absolute form, or from the folder as given if that cannot be formed.
    const std::filesystem::path absolute = std::filesystem::absolute(folder_, ec).lexically_normal();
    const std::filesystem::path here = ec ? folder_ : absolute;
    // A root directory is its own parent, so it gets no way up.
    if (here.has_parent_path() && here.parent_path() != here) {
        items_.push_back(here.parent_path());
        entries_.push_back(Entry::Up);
    }
    for (auto& f : ListFolders(folder_)) {
        items_.push_back(std::move(f));
        entries_.push_back(Entry::Folder);
    }
    for (auto& f : ListMedia(folder_, media_)) {
        items_.push_back(std::move(f));
        entries_.push_back(Entry::File);
    }
    // Clearing before the resize drops the old textures and marks every slot untried; resize alone
    // would keep the previous folder's thumbnails at the same indexes.
    thumbs_.clear();
    thumbs_.resize(items_.size());
    scroll_ = 0;
}

// Takes the path by value on purpose: Pick passes an element of items_, which List clears, so a
// reference would dangle. The listener is told last, when the new list is already in place.
void SdlGalleryPicker::Enter(std::filesystem::path folder) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec).lexically_normal();
    folder_ = ec ? std::move(folder) : std::move(absolute);
    // A trailing slash leaves an empty file name, and the parent of "/a/b/" is "/a/b", not "/a".
    // Stripping it here lets List find the real parent. The first test leaves a bare root as it
    // is.
    if (folder_.has_relative_path() && folder_.filename().empty()) folder_ = folder_.parent_path();
    List();
    if (onFolderChanged) onFolderChanged(folder_);
}

std::string SdlGalleryPicker::NameOf(size_t index) const {
    if (index >= items_.size()) return {};
    return entries_[index] == Entry::Up ? std::string(kUpName) : items_[index].filename().string();
}

// The type and size arguments are ignored: files are chosen by extension, and LoadImageAtPath
// takes its own size limit.
gallery::Permission SdlGalleryPicker::GetImageFromGallery(gallery::MediaPickCallback callback,
                                                          std::string title, std::string /*mime*/,
                                                          int /*maxSize*/) {
    return Open(Media::Image, std::move(callback), std::move(title));
}

gallery::Permission SdlGalleryPicker::GetVideoFromGallery(gallery::MediaPickCallback callback,
                                                          std::string title, std::string /*mime*/) {
    return Open(Media::Video, std::move(callback), std::move(title));
}

// Starts a pick in the current folder, or refuses while one is open or its result is still
// undelivered. The frame hook is added once and kept for later picks; Deliver does nothing on
// frames without a parked result.
gallery::Permission SdlGalleryPicker::Open(Media media, gallery::MediaPickCallback callback,
                                           std::string title) {
    ARCON_FAIL_COND_V(IsMediaPickerBusy(), gallery::Permission::Refused, "A pick is already open");
    open_ = true;
    media_ = media;
    title_ = std::move(title);
    callback_ = std::move(callback);
    // Without this, the save control of an earlier Browse would show up in a plain pick.
    saveName_.clear();
    List();
    // PointerDown records presses even while the browser is closed, so one begun before opening
    // must not end as a tap in it.
    pressAt_.reset();
    if (hook_ == 0 && engine::Engine::HasCurrent()) {
        hook_ = engine::Engine::Current().AddFrameHook(engine::FramePhase::Input, [this] { Deliver(); });
    }
    return gallery::Permission::Granted;
}

// The first close wins; later calls find open_ false and do nothing. An empty path is treated as a
// cancel.
void SdlGalleryPicker::Close(std::optional<std::string> path) {
    if (!open_) return;
    open_ = false;
    if (path && path->empty()) path.reset();
    // The outer optional says that a result is waiting, the inner one whether it holds a path.
    // Assigning an empty inner value still fills the outer, so a cancel is delivered too.
    delivery_ = std::move(path);
    deliveryCallback_ = std::move(callback_);
    callback_ = nullptr;
    // Frees the textures while the browser is hidden. items_ stays filled, so thumbs_ no longer
    // matches it until the next List.
    thumbs_.clear();
}

// All parked state is emptied before the call, so the callback can open another pick at once
// without being refused as busy.
void SdlGalleryPicker::Deliver() {
    if (!delivery_) return;
    std::optional<std::string> path = std::move(*delivery_);
    delivery_.reset();
    gallery::MediaPickCallback callback = std::move(deliveryCallback_);
    deliveryCallback_ = nullptr;
    if (callback) callback(std::move(path));
}

// The way up and folders both lead into Enter and leave the browse open; only a file closes it.
void SdlGalleryPicker::Pick(size_t index) {
    if (!open_ || index >= items_.size()) return;
    if (entries_[index] != Entry::File) {
        Enter(items_[index]);
        return;
    }
    Close(items_[index].string());
}

void SdlGalleryPicker::Cancel() { Close(std::nullopt); }

// Translates the gallery's options into those of the picture loader. A failed load is logged and
// gives null.
std::shared_ptr<graphics::Texture> SdlGalleryPicker::LoadImageAtPath(
    const std::string& path, int maxSize, graphics::Readability readability, gallery::GenerateMipmaps mipmaps,
    gallery::LinearColorSpace linearColorSpace) {
    graphics::PictureFileOptions options;
    options.maxSize = maxSize;
    options.readability = readability;
    options.mips =
        mipmaps == gallery::GenerateMipmaps::Yes ? graphics::MipChain::Full : graphics::MipChain::No;
    options.colorSpace = linearColorSpace == gallery::LinearColorSpace::Yes ? graphics::ColorSpace::Linear
                                                                            : graphics::ColorSpace::sRGB;
    auto texture = graphics::LoadPictureFile(path, options);
    if (!texture) {
        engine::DebugLog::Log("Picture cannot be loaded: " + texture.error().message);
        return nullptr;
    }
    return *texture;
}

// Depends only on the output size and on whether a save name is set. For 540x960 the base height
// is 67.2, the header 104.16 high, the cancel control 161.28 wide at x 368.64, and there are 3
// columns of 180.
SdlGalleryPicker::Layout SdlGalleryPicker::ComputeLayout() const {
    Layout l;
    const auto w = static_cast<float>(outputWidth_);
    const float headerH = std::max(48.0f, static_cast<float>(outputHeight_) * 0.07f);
    // Two rows: the title with the controls, then the folder listed across the whole width.
    l.header = {0, 0, w, headerH * 1.55f};
    const float cancelW = std::max(headerH * 2.4f, 110.0f);
    l.cancel = {w - cancelW - headerH * 0.15f, headerH * 0.15f, cancelW, headerH * 0.7f};
    // Without a save name the width is 0, so the rectangle contains no point.
    const float saveW = saveName_.empty() ? 0 : std::max(headerH * 2.7f, 140.0f);
    l.saveHere = {l.cancel.x - saveW - headerH * 0.15f, l.cancel.y, saveW, l.cancel.h};
    l.columns = std::max(2, outputWidth_ / 180);
    l.cell = w / static_cast<float>(l.columns);
    l.top = l.header.h;
    return l;
}

// Fills rows left to right. With 3 columns of 180, index 4 is row 1, column 1, so x is 180 and y
// is top + 180 - scroll_.
SDL_FRect SdlGalleryPicker::CellRect(const Layout& l, size_t index) const {
    const size_t columns = static_cast<size_t>(l.columns);
    const size_t col = index % columns;
    const size_t row = index / columns;
    return {static_cast<float>(col) * l.cell, l.top + static_cast<float>(row) * l.cell - scroll_, l.cell,
            l.cell};
}

// The row count rounds up: 20 items in 3 columns give 22 / 3 = 7 rows, or 1260 pixels at a cell of
// 180. With a top of 104.16 and a height of 960 the view is 855.84, so scroll_ ends at 404.16. The
// inner max keeps the upper bound from going below 0, which std::clamp requires.
void SdlGalleryPicker::ClampScroll() {
    const Layout l = ComputeLayout();
    const size_t rows = (items_.size() + static_cast<size_t>(l.columns) - 1) / static_cast<size_t>(l.columns);
    const float content = static_cast<float>(rows) * l.cell;
    const float view = static_cast<float>(outputHeight_) - l.top;
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, content - view));
}

std::optional<size_t> SdlGalleryPicker::ItemAt(SDL_FPoint p) const {
    const Layout l = ComputeLayout();
    // Rows scrolled up still have rectangles behind the header, so without this test a tap there
    // could hit a hidden item.
    if (p.y < l.top) return std::nullopt;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (Inside(p, CellRect(l, i))) return i;
    }
    return std::nullopt;
}

void SdlGalleryPicker::PointerDown(SDL_FPoint p) {
    pressAt_ = p;
    pressScroll_ = scroll_;
    dragged_ = false;
}

// Scroll is computed from the values saved at the press, not step by step: from 100, moving 50 up
// gives 150. dragged_ stays set even if the pointer returns to its start, so such a release picks
// nothing.
void SdlGalleryPicker::PointerMove(SDL_FPoint p) {
    if (!pressAt_) return;
    const float dy = p.y - pressAt_->y;
    if (std::fabs(dy) > kTapSlop || std::fabs(p.x - pressAt_->x) > kTapSlop) dragged_ = true;
    if (dragged_) {
        scroll_ = pressScroll_ - dy;
        ClampScroll();
    }
}

// A tap counts only if press and release fall on the same target, since a move within the slop can
// still cross an edge. The press is cleared before anything acts on it, so later moves do not
// scroll.
void SdlGalleryPicker::PointerUp(SDL_FPoint p) {
    if (!pressAt_) return;
    const bool tap = !dragged_;
    const SDL_FPoint down = *pressAt_;
    pressAt_.reset();
    if (!tap || !open_) return;
    const Layout l = ComputeLayout();
    if (Inside(p, l.cancel) && Inside(down, l.cancel)) {
        Cancel();
        return;
    }
    if (!saveName_.empty() && Inside(p, l.saveHere) && Inside(down, l.saveHere)) {
        // The path is joined from the folder shown and the name, and need not name an existing
        // file.
        Close((folder_ / saveName_).string());
        return;
    }
    std::optional<size_t> at = ItemAt(p);
    if (at && at == ItemAt(down)) Pick(*at);
}

// One notch moves half a cell, 90 pixels for a cell of 180; positive notches go towards the top.
void SdlGalleryPicker::Wheel(float notches) {
    scroll_ -= notches * ComputeLayout().cell * 0.5f;
    ClampScroll();
}

// Changes scroll_, so the point holds only until the next scroll or resize. Before the first Draw
// it rests on the default output size.
std::optional<SDL_FPoint> SdlGalleryPicker::ItemCenter(const std::string& fileName) {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (NameOf(i) != fileName) continue;
        const Layout l = ComputeLayout();
        SDL_FRect r = CellRect(l, i);
        // Scroll the cell into view first.
        const float bottom = static_cast<float>(outputHeight_);
        // A cell starting 20 pixels above the grid's top lowers scroll_ by 20; one ending 20 below
        // the window raises it by 20.
        if (r.y < l.top) scroll_ -= l.top - r.y;
        if (r.y + r.h > bottom) scroll_ += r.y + r.h - bottom;
        ClampScroll();
        // The first rectangle is out of date once scroll_ has changed.
        r = CellRect(l, i);
        return SDL_FPoint{r.x + r.w / 2, r.y + r.h / 2};
    }
    return std::nullopt;
}

std::optional<SDL_FPoint> SdlGalleryPicker::SaveHereCenter() const {
    if (!open_ || saveName_.empty()) return std::nullopt;
    const Layout l = ComputeLayout();
    return SDL_FPoint{l.saveHere.x + l.saveHere.w / 2, l.saveHere.y + l.saveHere.h / 2};
}

std::optional<SDL_FPoint> SdlGalleryPicker::CancelCenter() const {
    if (!open_) return std::nullopt;
    const Layout l = ComputeLayout();
    return SDL_FPoint{l.cancel.x + l.cancel.w / 2, l.cancel.y + l.cancel.h / 2};
}

// Fills one slot, leaving its texture empty on failure; Draw then shows the bare tile.
void SdlGalleryPicker::LoadThumb(SDL_Renderer* renderer, size_t index) {
    Thumb& t = thumbs_[index];
    // Set before any return, so a file that cannot be read is not opened again on each frame.
    t.tried = true;
    const std::filesystem::path& path = items_[index];
    if (entries_[index] != Entry::File || media_ == Media::Construction) return;
    if (media_ == Media::Image) {
        graphics::PictureFileOptions options;
        options.maxSize = kThumbSide;
        // Only level 0 is uploaded, so further mip levels would be wasted work.
        options.mips = graphics::MipChain::No;
        auto texture = graphics::LoadPictureFile(path, options);
        if (!texture) return;
        const graphics::Texture& tex = **texture;
        t.texture = UploadRgba(renderer, tex.MipData(0).data(), tex.width(), tex.height());
        t.width = tex.width();
        t.height = tex.height();
        return;
    }
    // The first decoded frame stands for the whole video. Its rows are passed explicitly as top
    // first, whereas the picture branch uses UploadRgba's default order.
    auto decoder = VideoDecoder::Open(path.string(), kThumbSide);
    if (!decoder) return;
    bool looped = false;
    auto frame = (*decoder)->Next(looped);
    if (!frame) return;
    t.texture =
        UploadRgba(renderer, frame->rgba.data(), frame->width, frame->height, graphics::RowOrder::TopFirst);
    t.width = frame->width;
    t.height = frame->height;
}

// Paints back to front: an opaque background, the grid, any message, then the header and its
// controls.
void SdlGalleryPicker::Draw(SDL_Renderer* renderer, TextRenderer& text) {
    if (!open_) return;
    // This must come before any layout, since every rectangle is derived from these two fields. A
    // resize can also shrink the scroll range, hence the clamp right after.
    SDL_GetRendererOutputSize(renderer, &outputWidth_, &outputHeight_);
    ClampScroll();
    // A clip rectangle left by earlier drawing would cut off the browser.
    SDL_RenderSetClipRect(renderer, nullptr);
    const Layout l = ComputeLayout();
    Fill(renderer, {0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_)},
         {24, 24, 28, 255});

    const int captionSize = std::max(11, static_cast<int>(l.cell * 0.07f));
    int made = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        SDL_FRect cell = CellRect(l, i);
        // Skipping cells out of view also means that thumbnails are made only for what the user
        // can see.
        if (cell.y + cell.h < l.top || cell.y > static_cast<float>(outputHeight_)) continue;
        // Attempts are counted, not successes, and a folder tile uses one up as well. Six new
        // cells in view take three frames.
        if (!thumbs_[i].tried && made < kThumbsPerFrame) {
            LoadThumb(renderer, i);
            ++made;
        }
        const float pad = l.cell * 0.04f;
        const float captionH = static_cast<float>(captionSize) * 1.6f;
        SDL_FRect box{cell.x + pad, cell.y + pad, cell.w - 2 * pad, cell.h - 2 * pad - captionH};
        const bool folderTile = entries_[i] != Entry::File;
        Fill(renderer, box, folderTile ? SDL_Color{62, 74, 98, 255} : SDL_Color{48, 48, 54, 255});
        if (folderTile || media_ == Media::Construction) {
            const char* mark = entries_[i] == Entry::Up ? "↑ Вверх" : folderTile ? "Папка" : "Конструкция";
            Text(renderer, text, mark, static_cast<int>(static_cast<float>(captionSize) * 1.5f), box,
                 {230, 232, 240, 255}, HorizontalAlign::Center);
        }
        const Thumb& t = thumbs_[i];
        if (t.texture && t.width > 0 && t.height > 0) {
            // The smaller ratio fits the whole picture: 256x128 in a box of 165.6x146.4 is scaled
            // by about 0.647 to 165.6x82.8. Small pictures are enlarged the same way.
            const float s =
                std::min(box.w / static_cast<float>(t.width), box.h / static_cast<float>(t.height));
            const float w = static_cast<float>(t.width) * s;
            const float h = static_cast<float>(t.height) * s;
            SDL_FRect dst{box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
            SDL_RenderCopyF(renderer, t.texture.get(), nullptr, &dst);
        }
        Text(renderer, text, entries_[i] == Entry::Up ? std::string(kUpName) : items_[i].filename().string(),
             captionSize, {cell.x + pad, box.y + box.h, cell.w - 2 * pad, captionH}, {220, 220, 225, 255},
             HorizontalAlign::Center);
    }
    // Checked on each drawn frame, so a folder that disappears while open is reported.
    std::error_code missing;
    const bool exists = std::filesystem::is_directory(folder_, missing);
    const bool noFiles =
        std::none_of(entries_.begin(), entries_.end(), [](Entry e) { return e == Entry::File; });
    if (!exists || noFiles) {
        const std::string message =
            exists ? std::string(kEmptyText) : "Папка не найдена: " + folder_.string();
        // The message goes below the rows already listed, because the way up and sub-folders can
        // be there even without files. It scrolls with them.
        const size_t columns = static_cast<size_t>(l.columns);
        const size_t rows = (items_.size() + columns - 1) / columns;
        const float listed = static_cast<float>(rows) * l.cell;
        Text(renderer, text, message, std::max(14, outputWidth_ / 30),
             {0, l.top + listed - scroll_, static_cast<float>(outputWidth_),
              static_cast<float>(outputHeight_) / 3},
             {200, 200, 205, 255}, HorizontalAlign::Center);
    }

    // Drawn after the grid to cover cells that have scrolled beneath it.
    Fill(renderer, l.header, {40, 40, 46, 255});
    // Recovers the base height from the control's margins: 2 * 10.08 + 47.04 = 67.2.
    const float rowH = l.cancel.y * 2 + l.cancel.h;
    const int titleSize = std::max(14, static_cast<int>(rowH * 0.36f));
    // Used as the width of the title box, not as an edge. The box starts at 0.3 of the row height,
    // so it ends 0.1 of it before the nearest control.
    const float textRight = (saveName_.empty() ? l.cancel.x : l.saveHere.x) - rowH * 0.4f;
    Text(renderer, text, title_.empty() ? "Галерея" : title_,
         static_cast<int>(static_cast<float>(titleSize) * (saveName_.empty() ? 1.0f : 0.8f)),
         {rowH * 0.3f, 0, textRight, rowH}, {240, 240, 245, 255}, HorizontalAlign::Left);
    // With a save name, the second row shows the full path that the save control would deliver.
    const std::string listed = saveName_.empty() ? folder_.string() : (folder_ / saveName_).string();
    Text(renderer, text, listed, std::max(11, static_cast<int>(titleSize * 0.75f)),
         {rowH * 0.3f, rowH, l.header.w - rowH * 0.6f, l.header.h - rowH}, {175, 185, 205, 255},
         HorizontalAlign::Left);
    if (!saveName_.empty()) {
        Fill(renderer, l.saveHere, {60, 150, 90, 255});
        Text(renderer, text, kSaveHereText, static_cast<int>(static_cast<float>(titleSize) * 0.8f),
             l.saveHere, {255, 255, 255, 255}, HorizontalAlign::Center);
    }
    Fill(renderer, l.cancel, {70, 110, 200, 255});
    Text(renderer, text, kCancelText, titleSize, l.cancel, {255, 255, 255, 255}, HorizontalAlign::Center);
}

}  // namespace arcon::sdl
