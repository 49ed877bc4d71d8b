/*
 * Rebuilds a construction on the constructor screen from within the running program, as a
 * coroutine that yields to the engine between input steps. Open claims the busy flag, creates a
 * picker that answers from queued paths and starts Load, which awaits Pick, Place and PlaceVideo
 * in turn. Those report through an `out` reference to Load's own result, and a failure stops the
 * remaining steps. The screen can go away during a wait, so handles are tested again after frames.
 * Load ends by dropping the picker, clearing the flag and calling `done`.
 */
#include "layouts/construction_opener.h"

#include <utility>

#include "layouts/picked_pictures.h"
#include "layouts/placement_steps.h"
#include "platform/headless/scripted_input.h"
#include "platform/input/input.h"

namespace arcon::layouts {

// False means that another load is still running; the arguments are then dropped and `done` is not
// called. True only says that the load was started, and its outcome arrives through `done`.
bool ConstructionOpener::Open(ConstructorScreen screen, Construction construction, Done done) {
    if (busy_) return false;
    // The flag and the picker are set before the task starts, because Load uses the picker and
    // clears both itself when it ends.
    busy_ = true;
    gallery_ = std::make_unique<gallery::HeadlessGalleryPicker>();
    StartTask(Load(std::move(screen), std::move(construction), std::move(done)));
    return true;
}

// Drops a picker still held by an unfinished load; with none held this does nothing.
void ConstructionOpener::OnDestroyed() { gallery_.reset(); }

// The button, path and field are taken by value, so they live in the coroutine across its waits.
// `out` and whatever `delivered` captures belong to the awaiting caller, which must stay suspended
// until this ends. Each exit writes `out`, success included, which replaces an earlier failure in
// it.
engine::Task ConstructionOpener::Pick(engine::Handle<ui::Button> button, std::filesystem::path picture,
                                      std::string field, std::function<bool()> delivered, Result<void>& out) {
    if (!button) {
        out = Fail(ErrorCode::Internal, field + ": на экране нет кнопки выбора");
        co_return;
    }
    gallery_->QueuePath(picture.string());
    if (!headless::ScriptedInput::Click(*button)) {
        out = Fail(ErrorCode::Internal, field + ": кнопка выбора не приняла нажатие");
        co_return;
    }
    // With a picker that is idle right after the click, one frame still passes and the loop ends
    // at `i` = 1.
    for (int i = 0; i < kMaxPickFrames && (gallery_->IsMediaPickerBusy() || i == 0); ++i)
        co_await engine::NextFrame{};
    if (gallery_->IsMediaPickerBusy()) {
        out = Fail(ErrorCode::Internal, field + ": галерея не ответила");
        co_return;
    }
    if (!delivered()) {
        out = Fail(ErrorCode::Invalid, field + ": '" + picture.string() +
                                           "' не открывается как картинка (нужен файл PNG или JPEG)");
        co_return;
    }
    out = {};
}

engine::Task ConstructionOpener::Slide(engine::Handle<ui::Slider> slider, float value) {
    if (!slider) co_return;
    if (std::optional<float> detour = SliderDetour(*slider, value)) {
        slider->SetValue(*detour);
        co_await engine::NextFrame{};
        // The slider may have gone during the detour's frame. Returning quietly is enough here,
        // since Place checks the resulting scale and rotation afterwards.
        if (!slider) co_return;
    }
    slider->SetValue(value);
    co_await engine::NextFrame{};
}

// `screen` is a reference into Load's coroutine frame, which stays alive because Load awaits this
// call. The element is a copy of its own.
engine::Task ConstructionOpener::Place(ConstructorScreen& screen, ConstructionElement element,
                                       std::string field, Result<void>& out) {
    ElementTemplate& t = screen.Template(element.kind);
    engine::SceneObject* o = screen.PlaceElement(element.kind);
    if (o == nullptr) {
        out = Fail(ErrorCode::Internal, field + ": заготовки элемента больше нет");
        co_return;
    }
    co_await engine::NextFrame{};

    const ElementInput input = Info(element.kind).input;
    // Only the Text input kind reads `text`; the others read `link`. A link given to a text
    // element is therefore ignored.
    const std::string& typed = input == ElementInput::Text ? element.text : element.link;
    if (!typed.empty()) {
        if (t.input == nullptr || !headless::ScriptedInput::Type(*t.input, typed)) {
            out = Fail(ErrorCode::Internal, field + ": поле элемента не приняло текст");
            co_return;
        }
        co_await engine::NextFrame{};
    }

    // The pointer from PlaceElement dates from before the waits, and a frame can destroy the
    // object, so it is fetched again through the template's handle.
    o = t.object.Get();
    if (o == nullptr) {
        out = Fail(ErrorCode::Internal, field + ": элемента больше нет");
        co_return;
    }
    // The events go to the input of the coming frame, as a driver would queue them.
    const DragPath path = DragPathTo(*o, element.position);
    // The four events must carry the same finger id to form one drag, and each waits a frame so
    // that they are handled one after another.
    input::Input::QueueTouchDown(fingerId, path.from);
    co_await engine::NextFrame{};
    input::Input::QueueTouchMove(fingerId, path.from + kDragLead);
    co_await engine::NextFrame{};
    input::Input::QueueTouchMove(fingerId, path.to);
    co_await engine::NextFrame{};
    input::Input::QueueTouchUp(fingerId);
    co_await engine::NextFrame{};
    // The release has had its frame by now, so the check sees the element after the drop and
    // before the sliders change it.
    if (auto r = CheckDragged(t, element, field); !r) {
        out = std::move(r);
        co_return;
    }

    if (screen.scaleSlider == nullptr || screen.rotationSlider == nullptr) {
        out = Fail(ErrorCode::Internal, field + ": на экране нет ползунков");
        co_return;
    }
    co_await Slide(screen.scaleSlider, element.scale);
    co_await Slide(screen.rotationSlider, element.rotation);
    out = CheckScaledAndTurned(t, element, field);
}

// The gallery's answer is queued before the element is placed, and a missing clip queues a cancel,
// so the request is answered either way. The outcome of the pick is not tested, as the clip need
// not exist.
engine::Task ConstructionOpener::PlaceVideo(ConstructorScreen& screen, ConstructionVideo video,
                                            Result<void>& out) {
    // Placing the element asks the gallery for its clip, which this one answers from the file.
    if (video.file.empty())
        gallery_->QueueCancel();
    else
        gallery_->QueuePath(video.file.string());
    engine::SceneObject* o = screen.PlaceVideo();
    if (o == nullptr) {
        out = Fail(ErrorCode::Internal, "video: заготовки элемента больше нет");
        co_return;
    }
    for (int i = 0; i < kMaxPickFrames && (gallery_->IsMediaPickerBusy() || i == 0); ++i)
        co_await engine::NextFrame{};
    o = screen.video.object.Get();
    if (o == nullptr) {
        out = Fail(ErrorCode::Internal, "video: элемента больше нет");
        co_return;
    }
    // Set where the file put it: the element has no slider or input that needs going through.
    engine::RectTransform& t = o->transform();
    t.anchoredPosition = video.position;
    // The scale is uniform in the plane and leaves depth at 1: a scale of 1.5 gives {1.5, 1.5, 1}.
    // A rotation of 90 becomes the angles {0, 0, 90}.
    t.localScale = {video.scale, video.scale, 1};
    t.SetLocalEulerAngles({0, 0, video.rotation});
    out = {};
}

engine::Task ConstructionOpener::Load(ConstructorScreen screen, Construction construction, Done done) {
    // Starts as a failure, so a screen without an image manager skips the loop and reports this
    // reason.
    Result<void> result = Fail(ErrorCode::Internal, "на экране нет выбора картинок");
    engine::Handle<media::ImageManager> manager = screen.imageManager;
    if (manager) {
        co_await engine::NextFrame{};  // set-ups
        // Stands if the manager disappears during the first frame, since the loop below is then
        // not entered.
        result = Fail(ErrorCode::Internal, "экран конструктора закрыт");
    }
    // The body runs at most once; the loop form lets a `break` from any step reach the shared
    // ending below.
    while (manager) {
        // A construction without a target picture (an unsaved one being restored) keeps the screen's none.
        if (!construction.targetPicture.empty()) {
            auto before = manager->savedTargetImage;
            co_await Pick(
                screen.pickTargetButton, construction.targetPicture, "target.picture",
                [&] {
                    // Evaluated after frames have passed, so the manager is tested before it is
                    // read. The captured locals stay valid because this coroutine is suspended
                    // meanwhile.
                    return manager && manager->savedTargetImage != nullptr &&
                           manager->savedTargetImage != before;
                },
                result);
            if (!result) break;
        } else {
            // No Pick runs here to overwrite the preset failure, so it is cleared by hand.
            result = {};
        }
        if (!construction.targetName.empty()) {
            if (screen.nameInput == nullptr ||
                !headless::ScriptedInput::Type(*screen.nameInput, construction.targetName)) {
                result = Fail(ErrorCode::Internal, "target.name: поле названия не приняло название");
                break;
            }
            co_await engine::NextFrame{};
        }
        if (construction.singlePicture && manager) {
            auto previous = manager->savedContentImage;
            co_await Pick(
                screen.pickContentButton, *construction.singlePicture, "singlePicture",
                [&] {
                    return manager && manager->savedContentImage != nullptr &&
                           manager->savedContentImage != previous;
                },
                result);
            if (!result) break;
        }
        // A failed pick or a closed screen ends the loop, and the result keeps the error of the
        // slide that failed.
        for (size_t i = 0; i < construction.slides.size() && result && manager; ++i) {
            const size_t count = manager->savedSlideShowContentImage.size();
            co_await Pick(
                screen.pickSlideButton, construction.slides[i], "slides[" + std::to_string(i) + "]",
                [&] { return manager && manager->savedSlideShowContentImage.size() == count + 1; }, result);
        }
        if (!result) break;
        for (size_t i = 0; i < construction.elements.size() && result; ++i)
            co_await Place(screen, construction.elements[i], "elements[" + std::to_string(i) + "]", result);
        if (result && construction.video && manager) co_await PlaceVideo(screen, *construction.video, result);
        if (result && manager) PicturesOf(screen).Remember(construction);
        // A closed screen replaces an error from the elements or the video, which may be only its
        // consequence.
        if (!manager) result = Fail(ErrorCode::Internal, "экран конструктора закрыт");
        break;
    }
    // The picker and the flag are released before `done` runs, so the callback can call Open again
    // and have it accepted.
    gallery_.reset();
    busy_ = false;
    if (done) done(std::move(result));
}

}  // namespace arcon::layouts
