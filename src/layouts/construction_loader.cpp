/*
 * Plays a construction into the screen with scripted clicks, typing, touches and slider values,
 * running the driver's frames itself, so a call returns only once its frames have run. Load picks
 * the pictures first, then hands the elements one by one to PlaceElement, which relies on DragTo
 * and Slide. Failures travel up as a Result, and the first one ends the load with whatever was
 * already placed still on the screen. RunPublish is a separate step that drives the same kind of
 * frame loop until the upload ends.
 */
#include "layouts/construction_loader.h"

#include "layouts/picked_pictures.h"
#include "layouts/placement_steps.h"
#include "platform/net/http_client.h"

namespace arcon::layouts {

// The path is queued before the click, so the picker already has its answer when the control asks
// for one. The caller's `delivered` test decides success, because an idle picker does not tell
// whether the picture was accepted.
Result<void> ConstructionLoader::Pick(ui::Button* button, const std::filesystem::path& picture,
                                      const std::string& field, const std::function<bool()>& delivered) {
    if (button == nullptr) return Fail(ErrorCode::Internal, field + ": the screen has no pick control");
    picker_.QueuePath(picture.string());
    if (!headless::ScriptedInput::Click(*button))
        return Fail(ErrorCode::Internal, field + ": the pick control did not take the click");
    // The `i == 0` term forces one frame even if the picker is not busy right after the click. A
    // picker busy until its third frame gets three frames, and kMaxPickFrames bounds the wait.
    for (int i = 0; i < kMaxPickFrames && (picker_.IsMediaPickerBusy() || i == 0); ++i) driver_.RunFrame();
    if (picker_.IsMediaPickerBusy()) return Fail(ErrorCode::Internal, field + ": the gallery did not answer");
    if (!delivered())
        return Fail(ErrorCode::Invalid, field + ": '" + picture.string() + "' cannot be loaded as a picture");
    return {};
}

// Each touch event gets its own frame, so press, first move, final move and release are not
// merged. The lead is not added to the end point: a drag from (100, 100) to (300, 50) still ends
// at (300, 50).
void ConstructionLoader::DragTo(engine::Vector2 from, engine::Vector2 to) {
    headless::ScriptedInput& input = driver_.input();
    input.TouchDown(0, from);
    driver_.RunFrame();
    input.TouchMove(0, from + kDragLead);
    driver_.RunFrame();
    input.TouchMove(0, to);
    driver_.RunFrame();
    input.TouchUp(0);
    driver_.RunFrame();
}

// When SliderDetour gives a value, it needs a frame of its own before the final value is set;
// otherwise the two changes would fall into one frame.
void ConstructionLoader::Slide(ui::Slider& slider, float value) {
    if (std::optional<float> detour = SliderDetour(slider, value)) {
        slider.SetValue(*detour);
        driver_.RunFrame();
    }
    slider.SetValue(value);
    driver_.RunFrame();
}

// The two sliders belong to the screen and not to the element, so one element must be finished
// before the next is placed.
Result<void> ConstructionLoader::PlaceElement(const ConstructionElement& element, const std::string& field) {
    ElementTemplate& t = screen_.Template(element.kind);
    engine::SceneObject* o = screen_.PlaceElement(element.kind);
    if (o == nullptr) return Fail(ErrorCode::Internal, field + ": the element template is gone");
    driver_.RunFrame();

    const ElementInput input = Info(element.kind).input;
    const std::string& typed = input == ElementInput::Text ? element.text : element.link;
    // An empty string skips typing, so a missing input is an error only when there is something to
    // type.
    if (!typed.empty()) {
        if (t.input == nullptr || !headless::ScriptedInput::Type(*t.input, typed))
            return Fail(ErrorCode::Internal, field + ": the element input did not take the text");
        driver_.RunFrame();
    }

    const DragPath path = DragPathTo(*o, element.position);
    DragTo(path.from, path.to);
    if (auto r = CheckDragged(t, element, field); !r) return r;

    if (screen_.scaleSlider == nullptr || screen_.rotationSlider == nullptr)
        return Fail(ErrorCode::Internal, field + ": the screen has no sliders");
    Slide(*screen_.scaleSlider, element.scale);
    Slide(*screen_.rotationSlider, element.rotation);
    return CheckScaledAndTurned(t, element, field);
}

Result<void> ConstructionLoader::Load(const Construction& construction) {
    media::ImageManager* manager = screen_.imageManager.Get();
    if (manager == nullptr) return Fail(ErrorCode::Internal, "the screen has no image manager");
    driver_.RunFrame();  // set-ups

    // Kept so that a picture already on the screen does not count as delivered: going from A to B
    // passes, while staying at A fails.
    auto before = manager->savedTargetImage;
    if (auto r =
            Pick(screen_.pickTargetButton.Get(), construction.targetPicture, "target.picture",
                 [&] { return manager->savedTargetImage != nullptr && manager->savedTargetImage != before; });
        !r)
        return r;
    if (!construction.targetName.empty()) {
        if (screen_.nameInput == nullptr ||
            !headless::ScriptedInput::Type(*screen_.nameInput, construction.targetName))
            return Fail(ErrorCode::Internal, "target.name: the name input did not take the name");
        driver_.RunFrame();
    }

    if (construction.singlePicture) {
        auto previous = manager->savedContentImage;
        if (auto r = Pick(screen_.pickContentButton.Get(), *construction.singlePicture, "singlePicture",
                          [&] {
                              return manager->savedContentImage != nullptr &&
                                     manager->savedContentImage != previous;
                          });
            !r)
            return r;
    }
    // The count is read again on each pass. With two slides already held, the first pick must
    // bring it to 3 and the second to 4.
    for (size_t i = 0; i < construction.slides.size(); ++i) {
        const size_t count = manager->savedSlideShowContentImage.size();
        if (auto r = Pick(screen_.pickSlideButton.Get(), construction.slides[i],
                          "slides[" + std::to_string(i) + "]",
                          [&] { return manager->savedSlideShowContentImage.size() == count + 1; });
            !r)
            return r;
    }

    for (size_t i = 0; i < construction.elements.size(); ++i) {
        if (auto r = PlaceElement(construction.elements[i], "elements[" + std::to_string(i) + "]"); !r)
            return r;
    }
    // Reached only when all the steps above succeeded, so a partly loaded construction is not
    // remembered.
    PicturesOf(screen_).Remember(construction);
    return {};
}

// True means that the publish ended, not that it succeeded. False also covers a missing control or
// a click that was not taken.
bool RunPublish(headless::HeadlessDriver& driver, ConstructorScreen& screen,
                std::chrono::milliseconds limit) {
    publish::CloudUpLoading* uploading = screen.uploading.Get();
    if (uploading == nullptr || screen.publishButton == nullptr) return false;
    if (!headless::ScriptedInput::Click(*screen.publishButton)) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    net::HttpClient& client = net::HttpClient::Shared();
    while (uploading->publishing()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (client.pendingCount() > 0) client.Wait(std::chrono::milliseconds(10));
        driver.RunFrame();
        // A frame may destroy the uploader, so the handle is read again before the loop condition
        // uses it; a vanished uploader counts as ended.
        uploading = screen.uploading.Get();
        if (uploading == nullptr) return true;
    }
    // One more frame shows the outcome and gives the publish control back.
    driver.RunFrame();
    return true;
}

}  // namespace arcon::layouts
