#include "layouts/construction_loader.h"

#include <cmath>

#include "platform/json/writer.h"
#include "platform/net/http_client.h"

namespace arcon::layouts {

namespace {

constexpr int kMaxPickFrames = 30;
// A drag first leaves the threshold of the event system behind, so that it moves even to a spot nearby.
constexpr engine::Vector2 kDragLead{60, 0};

std::string Point(engine::Vector2 p) {
    json::Writer w;
    w.BeginArray().Float(p.x).Float(p.y).EndArray();
    return w.Take();
}

bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }

// The same angle in [0, 360).
float Normalised(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360;
    return d >= 360 ? d - 360 : d;
}

}  // namespace

Result<void> ConstructionLoader::Pick(ui::Button* button, const std::filesystem::path& picture,
                                      const std::string& field, const std::function<bool()>& delivered) {
    if (button == nullptr) return Fail(ErrorCode::Internal, field + ": the screen has no pick control");
    picker_.QueuePath(picture.string());
    if (!headless::ScriptedInput::Click(*button))
        return Fail(ErrorCode::Internal, field + ": the pick control did not take the click");
    for (int i = 0; i < kMaxPickFrames && (picker_.IsMediaPickerBusy() || i == 0); ++i) driver_.RunFrame();
    if (picker_.IsMediaPickerBusy()) return Fail(ErrorCode::Internal, field + ": the gallery did not answer");
    if (!delivered())
        return Fail(ErrorCode::Invalid, field + ": '" + picture.string() + "' cannot be loaded as a picture");
    return {};
}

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

void ConstructionLoader::Slide(ui::Slider& slider, float value) {
    // The slider tells its listeners only of a change: move it off the value first, as a hand would.
    if (Near(slider.value(), value)) {
        slider.SetValue(value == slider.minValue ? slider.maxValue : slider.minValue);
        driver_.RunFrame();
    }
    slider.SetValue(value);
    driver_.RunFrame();
}

Result<void> ConstructionLoader::PlaceElement(const ConstructionElement& element, const std::string& field) {
    ElementTemplate& t = screen_.Template(element.kind);
    engine::SceneObject* o = screen_.PlaceElement(element.kind);
    if (o == nullptr) return Fail(ErrorCode::Internal, field + ": the element template is gone");
    driver_.RunFrame();

    const ElementInput input = Info(element.kind).input;
    const std::string& typed = input == ElementInput::Text ? element.text : element.link;
    if (!typed.empty()) {
        if (t.input == nullptr || !headless::ScriptedInput::Type(*t.input, typed))
            return Fail(ErrorCode::Internal, field + ": the element input did not take the text");
        driver_.RunFrame();
    }

    // Where the pointer must let go for the element to sit at the position.
    engine::RectTransform& rt = o->transform();
    const engine::Vector2 home = rt.anchoredPosition;
    rt.anchoredPosition = element.position;
    const engine::Vector3 target = rt.position();
    rt.anchoredPosition = home;
    const engine::Vector3 start = rt.position();
    DragTo({start.x, start.y}, {target.x, target.y});
    const engine::Vector2 reached = rt.anchoredPosition;
    if (!Near(reached.x, element.position.x) || !Near(reached.y, element.position.y) ||
        editor::DragHandler::lastSelectedItem != t.drag) {
        return Fail(ErrorCode::Internal, field + ": the element could not be dragged to " +
                                             Point(element.position) + " (it is at " + Point(reached) + ")");
    }

    if (screen_.scaleSlider == nullptr || screen_.rotationSlider == nullptr)
        return Fail(ErrorCode::Internal, field + ": the screen has no sliders");
    Slide(*screen_.scaleSlider, element.scale);
    Slide(*screen_.rotationSlider, element.rotation);
    if (!Near(rt.localScale.x, element.scale))
        return Fail(ErrorCode::Internal, field + ": the scale slider did not scale the element");
    const float gap = std::fabs(rt.eulerAngles().z - Normalised(element.rotation));
    if (gap > 0.01f && std::fabs(gap - 360) > 0.01f)
        return Fail(ErrorCode::Internal, field + ": the rotation slider did not turn the element");
    return {};
}

Result<void> ConstructionLoader::Load(const Construction& construction) {
    media::ImageManager* manager = screen_.imageManager.Get();
    if (manager == nullptr) return Fail(ErrorCode::Internal, "the screen has no image manager");
    driver_.RunFrame();  // set-ups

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
    return {};
}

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
        uploading = screen.uploading.Get();
        if (uploading == nullptr) return true;
    }
    return true;
}

}  // namespace arcon::layouts
