/*
 * Wraps the installed gallery picker and finds out what each image pick changed by comparing the
 * image manager's saved images before and after the caller's callback. The callback does the real
 * work; the recorder only writes the file's path into the PickedPictures beside the manager.
 * Videos, texture loading and the busy state are passed straight through to the wrapped picker.
 */
#include "layouts/pick_recorder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "layouts/picked_pictures.h"
#include "media/image_manager.h"
#include "platform/engine/debug_log.h"

namespace arcon::layouts {

namespace {

// Makes the path independent of later changes of the working directory and removes parts such as
// "..", without touching symbolic links. If that fails, the path is kept as given.
std::filesystem::path Absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path(path) : p.lexically_normal();
}

}  // namespace

// Keeps the picker that was installed before, to forward to it and to put it back later. It is not
// owned here and must outlive the recorder.
PickRecorder::PickRecorder() : inner_(GalleryPicker::Install(this)) {}

PickRecorder::~PickRecorder() {
    // Restores the earlier picker only if this one is still current, so that a picker installed
    // later is not displaced.
    if (GalleryPicker::Current() == this) GalleryPicker::Install(inner_);
}

bool PickRecorder::IsMediaPickerBusy() const { return inner_ != nullptr && inner_->IsMediaPickerBusy(); }

gallery::Permission PickRecorder::GetImageFromGallery(gallery::MediaPickCallback callback, std::string title,
                                                      std::string mime, int maxSize) {
    ARCON_FAIL_COND_V(inner_ == nullptr, gallery::Permission::Refused,
                      "No gallery picker behind the recorder");
    // Captures just the callback and not the recorder, so a pick that ends after the recorder is
    // gone can still be delivered.
    auto recording = [callback = std::move(callback)](std::optional<std::string> path) {
        media::ImageManager* manager = media::ImageManager::instance.Get();
        // Without a manager or a picked file there is nothing to record, but the caller still has
        // to learn the outcome.
        if (manager == nullptr || !path || path->empty()) {
            if (callback) callback(std::move(path));
            return;
        }
        // The state before the callback; a slot that differs afterwards is the one this pick
        // filled.
        const auto target = manager->savedTargetImage;
        const auto single = manager->savedContentImage;
        const size_t slides = manager->savedSlideShowContentImage.size();
        // Copied because the path itself is moved into the callback on the way.
        const std::string picked = *path;
        engine::Handle<media::ImageManager> handle(manager);
        if (callback) callback(std::move(path));
        // The callback may destroy the screen and its manager, so the pointer is taken again from
        // the handle before use.
        manager = handle.Get();
        if (manager == nullptr) return;
        PickedPictures* pictures = manager->gameObject().GetComponent<PickedPictures>();
        if (pictures == nullptr) pictures = manager->gameObject().AddComponent<PickedPictures>();
        if (manager->savedTargetImage != target) pictures->targetPicture = Absolute(picked);
        if (manager->savedContentImage != single) pictures->singlePicture = Absolute(picked);
        // Slides are added at the end, so a longer list means a new slide; with 2 before and 3
        // after, the path becomes the third entry.
        if (manager->savedSlideShowContentImage.size() > slides) pictures->slides.push_back(Absolute(picked));
    };
    return inner_->GetImageFromGallery(std::move(recording), std::move(title), std::move(mime), maxSize);
}

gallery::Permission PickRecorder::GetVideoFromGallery(gallery::MediaPickCallback callback, std::string title,
                                                      std::string mime) {
    ARCON_FAIL_COND_V(inner_ == nullptr, gallery::Permission::Refused,
                      "No gallery picker behind the recorder");
    return inner_->GetVideoFromGallery(std::move(callback), std::move(title), std::move(mime));
}

std::shared_ptr<graphics::Texture> PickRecorder::LoadImageAtPath(const std::string& path, int maxSize,
                                                                 graphics::Readability readability,
                                                                 gallery::GenerateMipmaps mipmaps,
                                                                 gallery::LinearColorSpace linearColorSpace) {
    if (inner_ == nullptr) return nullptr;
    return inner_->LoadImageAtPath(path, maxSize, readability, mipmaps, linearColorSpace);
}

}  // namespace arcon::layouts
