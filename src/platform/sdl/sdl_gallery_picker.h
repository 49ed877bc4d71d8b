#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/gallery/gallery_picker.h"
#include "platform/sdl/sdl_handles.h"

namespace arcon::sdl {

class TextRenderer;

// The desktop gallery: a pick opens a browser over the app showing the pictures (or videos) of a folder as a
// grid of thumbnails with a cancel control. A tap on a thumbnail picks its file; the path (or none for a
// cancel) is delivered at the start of the engine's next frame, and the picker stays busy until then.
// Permission is always granted on the desktop. Installs itself as the current picker while it lives.
class SdlGalleryPicker : public gallery::GalleryPicker {
public:
    // What a browse lists besides the folders: pictures, videos, or construction files (.json).
    enum class Media { Image, Video, Construction };

    explicit SdlGalleryPicker(std::filesystem::path folder);
    ~SdlGalleryPicker() override;
    SdlGalleryPicker(const SdlGalleryPicker&) = delete;
    SdlGalleryPicker& operator=(const SdlGalleryPicker&) = delete;

    // The folder from ARCON_GALLERY (or the gallery setting), else ~/Pictures.
    static std::filesystem::path DefaultFolder(const std::string& setting = {});
    // The files of the folder that a pick of the kind shows, sorted by name.
    static std::vector<std::filesystem::path> ListMedia(const std::filesystem::path& folder, Media media);
    // Its sub-folders, sorted by name, hidden ones left out.
    static std::vector<std::filesystem::path> ListFolders(const std::filesystem::path& folder);

    // The folder the next browse starts in; a browse that goes into another folder moves it there.
    const std::filesystem::path& folder() const { return folder_; }
    void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
    // Told when the user goes into another folder.
    std::function<void(const std::filesystem::path&)> onFolderChanged;

    // The file chooser of the window: lists the folder's sub-folders and files of the kind; a tap on a
    // folder goes into it, ".." goes up, a tap on a file picks it. With a save name, a control in the
    // header picks that name in the folder shown ("Сохранить здесь"). The path (or none) is delivered as
    // a gallery pick is.
    gallery::Permission Browse(Media media, gallery::MediaPickCallback callback, std::string title,
                               std::string saveName = {});

    bool IsMediaPickerBusy() const override { return open_ || delivery_.has_value(); }
    gallery::Permission GetImageFromGallery(gallery::MediaPickCallback callback, std::string title,
                                            std::string mime, int maxSize) override;
    gallery::Permission GetVideoFromGallery(gallery::MediaPickCallback callback, std::string title,
                                            std::string mime) override;
    std::shared_ptr<graphics::Texture> LoadImageAtPath(const std::string& path, int maxSize,
                                                       graphics::Readability readability,
                                                       gallery::GenerateMipmaps mipmaps,
                                                       gallery::LinearColorSpace linearColorSpace) override;

    // The browser, driven by the desktop driver in output pixels (y down).
    bool isOpen() const { return open_; }
    const std::vector<std::filesystem::path>& items() const { return items_; }
    void Draw(SDL_Renderer* renderer, TextRenderer& text);
    void PointerDown(SDL_FPoint p);
    void PointerMove(SDL_FPoint p);
    void PointerUp(SDL_FPoint p);
    void Wheel(float notches);
    // Picks the item (as a tap on it would) or cancels.
    void Pick(size_t index);
    void Cancel();
    // Where a tap hits the thumbnail of the file or folder with this name (".." for the folder above;
    // scrolled into view), or the cancel control, or the save control.
    std::optional<SDL_FPoint> ItemCenter(const std::string& fileName);
    std::optional<SDL_FPoint> CancelCenter() const;
    std::optional<SDL_FPoint> SaveHereCenter() const;

private:
    struct Thumb {
        TexturePtr texture;
        int width = 0;
        int height = 0;
        bool tried = false;
    };
    enum class Entry { File, Folder, Up };
    struct Layout {
        SDL_FRect header;
        SDL_FRect cancel;
        SDL_FRect saveHere;
        float top = 0;
        float cell = 0;
        int columns = 1;
    };

    gallery::Permission Open(Media media, gallery::MediaPickCallback callback, std::string title);
    void List();
    void Enter(std::filesystem::path folder);
    std::string NameOf(size_t index) const;
    void Close(std::optional<std::string> path);
    void Deliver();
    Layout ComputeLayout() const;
    SDL_FRect CellRect(const Layout& layout, size_t index) const;
    std::optional<size_t> ItemAt(SDL_FPoint p) const;
    void LoadThumb(SDL_Renderer* renderer, size_t index);
    void ClampScroll();

    std::filesystem::path folder_;
    bool open_ = false;
    Media media_ = Media::Image;
    std::string title_;
    gallery::MediaPickCallback callback_;
    std::optional<std::optional<std::string>> delivery_;
    gallery::MediaPickCallback deliveryCallback_;
    std::vector<std::filesystem::path> items_;
    std::vector<Entry> entries_;
    std::vector<Thumb> thumbs_;
    std::string saveName_;
    float scroll_ = 0;
    int outputWidth_ = 540;
    int outputHeight_ = 960;
    std::optional<SDL_FPoint> pressAt_;
    float pressScroll_ = 0;
    bool dragged_ = false;
    int hook_ = 0;
    GalleryPicker* previous_ = nullptr;
};

}  // namespace arcon::sdl
