#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/gallery/gallery_picker.h"

namespace arcon::gallery {

// A gallery for tests and the command line. Answers are queued ahead: the next pick request takes the
// front one. A refusal (or should-ask) answers the request itself, with no delivery. A path or a cancel
// opens the pick, which stays busy until the engine's next frame delivers it; a request made while no
// answer is queued stays open until one is queued. Installs itself as the current picker while it lives.
class HeadlessGalleryPicker : public GalleryPicker {
public:
    struct Answer {
        enum class Kind { Path, Cancel, Refuse, ShouldAsk };
        Kind kind = Kind::Cancel;
        std::string path;
    };
    struct Request {
        enum class Media { Image, Video };
        Media media;
        std::string title;
        std::string mime;
        int maxSize;
    };
    struct Load {
        std::string path;
        int maxSize;
        graphics::Readability readability;
        GenerateMipmaps mipmaps;
        LinearColorSpace linearColorSpace;
    };
    // Whether loaded textures are named after the file's stem or left unnamed, as the phone's gallery leaves
    // them.
    enum class TextureNames { Empty, FileStem };

    HeadlessGalleryPicker();
    ~HeadlessGalleryPicker() override;
    HeadlessGalleryPicker(const HeadlessGalleryPicker&) = delete;
    HeadlessGalleryPicker& operator=(const HeadlessGalleryPicker&) = delete;

    void QueuePath(std::string path) { answers_.push_back({Answer::Kind::Path, std::move(path)}); }
    void QueueCancel() { answers_.push_back({Answer::Kind::Cancel, {}}); }
    void QueueRefusal() { answers_.push_back({Answer::Kind::Refuse, {}}); }
    void QueueShouldAsk() { answers_.push_back({Answer::Kind::ShouldAsk, {}}); }
    void SetTextureNames(TextureNames names) { names_ = names; }

    // Every pick request that reached the picker, refused ones included, and every load.
    const std::vector<Request>& requests() const { return requests_; }
    const std::vector<Load>& loads() const { return loads_; }

    bool IsMediaPickerBusy() const override { return pending_.has_value(); }
    Permission GetImageFromGallery(MediaPickCallback callback, std::string title, std::string mime,
                                   int maxSize) override;
    Permission GetVideoFromGallery(MediaPickCallback callback, std::string title, std::string mime) override;
    std::shared_ptr<graphics::Texture> LoadImageAtPath(const std::string& path, int maxSize,
                                                       graphics::Readability readability,
                                                       GenerateMipmaps mipmaps,
                                                       LinearColorSpace linearColorSpace) override;

private:
    Permission Open(Request request, MediaPickCallback callback);
    void Deliver();

    std::deque<Answer> answers_;
    std::optional<MediaPickCallback> pending_;
    std::vector<Request> requests_;
    std::vector<Load> loads_;
    TextureNames names_ = TextureNames::Empty;
    int hook_ = 0;
    GalleryPicker* previous_ = nullptr;
};

}  // namespace arcon::gallery
