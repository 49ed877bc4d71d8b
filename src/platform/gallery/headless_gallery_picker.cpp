/*
 * Plays queued answers back as the results of gallery picks. A request goes through Open, which
 * either consumes a refusal at the front of the queue at once, or keeps the callback in pending_
 * and hooks Deliver into the engine's Input phase. Deliver then runs each frame until it finds an
 * answer, removes its hook and calls back. Image loads do not touch the queue: they are recorded
 * and passed to the picture loader.
 */
#include "platform/gallery/headless_gallery_picker.h"

#include <filesystem>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"

namespace arcon::gallery {

HeadlessGalleryPicker::HeadlessGalleryPicker() : previous_(GalleryPicker::Install(this)) {}

HeadlessGalleryPicker::~HeadlessGalleryPicker() {
    // The hook's lambda holds this, so it must not outlive the picker.
    if (hook_ != 0 && engine::Engine::HasCurrent()) engine::Engine::Current().RemoveFrameHook(hook_);
    // Puts the earlier picker back only while this one is still current, so a picker installed
    // later stays in place.
    if (GalleryPicker::Current() == this) GalleryPicker::Install(previous_);
}

Permission HeadlessGalleryPicker::GetImageFromGallery(MediaPickCallback callback, std::string title,
                                                      std::string mime, int maxSize) {
    return Open({Request::Media::Image, std::move(title), std::move(mime), maxSize}, std::move(callback));
}

Permission HeadlessGalleryPicker::GetVideoFromGallery(MediaPickCallback callback, std::string title,
                                                      std::string mime) {
    return Open({Request::Media::Video, std::move(title), std::move(mime), -1}, std::move(callback));
}

Permission HeadlessGalleryPicker::Open(Request request, MediaPickCallback callback) {
    // Recorded before the checks below, so requests that are turned down are listed too.
    requests_.push_back(std::move(request));
    ARCON_FAIL_COND_V(pending_.has_value(), Permission::Refused, "A pick is already open");
    // Only the front answer counts. With a path and then a refusal queued, this request opens a
    // pick and leaves both in the queue; Deliver takes the path, and the refusal meets the next
    // request.
    if (!answers_.empty() &&
        (answers_.front().kind == Answer::Kind::Refuse || answers_.front().kind == Answer::Kind::ShouldAsk)) {
        const Permission permission =
            answers_.front().kind == Answer::Kind::Refuse ? Permission::Refused : Permission::ShouldAsk;
        answers_.pop_front();
        return permission;
    }
    pending_ = std::move(callback);
    // A hook_ of 0 means that no hook is registered.
    if (hook_ == 0 && engine::Engine::HasCurrent()) {
        hook_ = engine::Engine::Current().AddFrameHook(engine::FramePhase::Input, [this] { Deliver(); });
    }
    return Permission::Granted;
}

void HeadlessGalleryPicker::Deliver() {
    if (!pending_ || answers_.empty()) return;
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    // The callback is moved out, and the pick and hook are cleared, before it is called. A
    // callback may therefore request another pick at once: it finds the picker free, and Open
    // registers a new hook.
    MediaPickCallback callback = std::move(*pending_);
    pending_.reset();
    engine::Engine::Current().RemoveFrameHook(hook_);
    hook_ = 0;
    // A refusal met by an open pick is the user declining in the dialog: a cancel.
    std::optional<std::string> path;
    if (answer.kind == Answer::Kind::Path && !answer.path.empty()) path = std::move(answer.path);
    if (callback) callback(std::move(path));
}

std::shared_ptr<graphics::Texture> HeadlessGalleryPicker::LoadImageAtPath(const std::string& path,
                                                                          int maxSize,
                                                                          graphics::Readability readability,
                                                                          GenerateMipmaps mipmaps,
                                                                          LinearColorSpace linearColorSpace) {
    loads_.push_back({path, maxSize, readability, mipmaps, linearColorSpace});
    graphics::PictureFileOptions options;
    options.maxSize = maxSize;
    options.readability = readability;
    options.mips = mipmaps == GenerateMipmaps::Yes ? graphics::MipChain::Full : graphics::MipChain::No;
    options.colorSpace =
        linearColorSpace == LinearColorSpace::Yes ? graphics::ColorSpace::Linear : graphics::ColorSpace::sRGB;
    // For "album/cat.png" the stem is "cat". With TextureNames::Empty the option keeps its
    // default.
    if (names_ == TextureNames::FileStem) options.name = std::filesystem::path(path).stem().string();
    auto texture = graphics::LoadPictureFile(path, options);
    if (!texture) return nullptr;
    return *texture;
}

}  // namespace arcon::gallery
