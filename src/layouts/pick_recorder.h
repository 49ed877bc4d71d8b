#pragma once

#include <memory>
#include <string>

#include "platform/gallery/gallery_picker.h"

namespace arcon::layouts {

// Stands in front of the process's gallery picker and notes, for the constructor screen whose image
// manager was set up last, which file each delivered pick put on it (the target, the single picture or a
// slide) in its PickedPictures. Everything else goes to the picker behind it. Installs itself while it
// lives.
class PickRecorder : public gallery::GalleryPicker {
public:
    PickRecorder();
    ~PickRecorder() override;
    PickRecorder(const PickRecorder&) = delete;
    PickRecorder& operator=(const PickRecorder&) = delete;

    bool IsMediaPickerBusy() const override;
    gallery::Permission GetImageFromGallery(gallery::MediaPickCallback callback, std::string title,
                                            std::string mime, int maxSize) override;
    gallery::Permission GetVideoFromGallery(gallery::MediaPickCallback callback, std::string title,
                                            std::string mime) override;
    std::shared_ptr<graphics::Texture> LoadImageAtPath(const std::string& path, int maxSize,
                                                       graphics::Readability readability,
                                                       gallery::GenerateMipmaps mipmaps,
                                                       gallery::LinearColorSpace linearColorSpace) override;

private:
    gallery::GalleryPicker* inner_;
};

}  // namespace arcon::layouts
