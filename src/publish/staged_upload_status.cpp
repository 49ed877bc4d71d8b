/*
 * Plays a fixed run of status texts through StatusLine, about 18 seconds long and independent of
 * any real upload. Deception checks that a run may start, and DeceptionRoutine holds the
 * constructor's deceptionDone flag for its duration.
 */
#include "publish/staged_upload_status.h"

#include <string>

#include "media/image_manager.h"
#include "platform/engine/random.h"
#include "platform/engine/scene_object.h"
#include "publish/status_line.h"

namespace arcon::publish {

content::NewContentConstructor* StagedUploadStatus::Constructor() {
    if (constructor) return constructor.Get();
    if (auto* own = gameObject().GetComponent<content::NewContentConstructor>()) return own;
    return content::NewContentConstructor::instance.Get();
}

void StagedUploadStatus::Deception() {
    content::NewContentConstructor* owner = Constructor();
    // Despite its name, deceptionDone is true while a run is playing.
    if (owner == nullptr || owner->deceptionDone) return;
    media::ImageManager* manager = media::ImageManager::instance.Get();
    if (manager == nullptr || manager->savedTargetImage == nullptr) return;
    StartTask(DeceptionRoutine());
}

engine::Task StagedUploadStatus::DeceptionRoutine() {
    // Held as a handle and tested again at the end, because the constructor may be gone after the
    // waits.
    engine::Handle<content::NewContentConstructor> owner(Constructor());
    if (owner) owner->deceptionDone = true;
    StatusLine::Set("Сжатие изображений");
    co_await engine::WaitSeconds{2};
    StatusLine::Set("Загрузка контента на сервер");
    co_await engine::WaitSeconds{8};
    StatusLine::Set("Загрузка цели на сервер вуфории");
    co_await engine::WaitSeconds{4};
    StatusLine::Set("Ожидание ответа");
    co_await engine::WaitSeconds{4};
    // The upper bound is left out, so the rating is 3 every time.
    const int rating = engine::Random::Range(3, 4);
    StatusLine::Set(kFinalTextPrefix + std::to_string(rating) + "/5");
    if (owner) owner->deceptionDone = false;
}

}  // namespace arcon::publish
