/*
 * Fills a canvas with one page of stock controls and wires them to small handlers that show their
 * effect on the status line, the scale caption or the picture. Positions are worked out once, top
 * down, from the canvas width, and most handlers are connected after the parts they change exist.
 * The handlers keep engine handles rather than raw pointers and test them before use, because a
 * press or a gallery answer can come after an object is gone. A gallery pick runs in two steps:
 * the press starts it, and a second callback receives the path or nothing.
 */
#include "app/studio_demo_screen.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "platform/engine/engine.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics/sprite.h"
#include "platform/graphics/texture.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/video/video_player.h"

namespace arcon::app {

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector2;

// An object anchored at the top-left corner of its parent; `at` is the offset of its top-left corner
// (x right, y down), so the screen reads like a page.
SceneObject* PlaceTopLeft(SceneObject& parent, std::string name, Vector2 at, Vector2 size) {
    SceneObject* o = parent.CreateChild(std::move(name));
    auto& t = o->transform();
    t.anchorMin = t.anchorMax = {0, 1};
    t.pivot = {0.5f, 0.5f};
    t.sizeDelta = size;
    // With the pivot in the middle, the anchored position is that of the centre, so half the size
    // is added, and y is negated because the transform counts it upwards. For `at` {24, 20} and
    // size {400, 44} the result is {224, -42}.
    t.anchoredPosition = {at.x + size.x / 2, -(at.y + size.y / 2)};
    return o;
}

SceneObject* Stretch(SceneObject& parent, std::string name) {
    SceneObject* o = parent.CreateChild(std::move(name));
    auto& t = o->transform();
    // The anchors take opposite corners of the parent and the size difference is zero, so the
    // child is as large as its parent and follows its size.
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    return o;
}

// Returns the label so that the caller can set a further style on it or keep a handle to it.
ui::Label* AddText(SceneObject& o, std::string text, int size, Color color, ui::TextAlignment align) {
    auto* label = o.AddComponent<ui::Label>();
    label->text = std::move(text);
    label->fontSize = size;
    label->color = color;
    label->alignment = align;
    return label;
}

std::shared_ptr<graphics::Sprite> GradientSprite(int w, int h) {
    auto texture =
        std::make_shared<graphics::Texture>(w, h, graphics::TextureFormat::RGBA32, graphics::MipChain::No);
    std::vector<graphics::Color32> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Whole-number division groups the pixels into 16 by 16 squares, and the parity of the
            // two square indices alternates them. Pixel (20, 5) lies in square (1, 0), the sum is
            // odd, and it gets the darker green of 120.
            const bool check = ((x / 16) + (y / 16)) % 2 == 0;
            // Red follows the column and blue the row. Multiplying before dividing keeps the ramp
            // in whole numbers: at width 256, column 128 gives 127 and the last column 254, so the
            // value fits a byte.
            pixels[static_cast<size_t>(y) * w + x] = {static_cast<uint8_t>(255 * x / w),
                                                      static_cast<uint8_t>(check ? 200 : 120),
                                                      static_cast<uint8_t>(255 * y / h), 255};
        }
    }
    texture->SetPixels32(pixels);
    texture->Apply();
    return graphics::Sprite::Create(texture, {0, 0, static_cast<float>(w), static_cast<float>(h)},
                                    {0.5f, 0.5f});
}

}  // namespace

void BuildStudioDemoScreen(SceneObject& canvas) {
    engine::Engine& engine = canvas.engine();
    // An event system is added only when no object of that name is found, so building the page in
    // a scene that has one does not make a second.
    if (!engine.Find(ui::EventSystem::kObjectName)) {
        engine.CreateObject(ui::EventSystem::kObjectName)->AddComponent<ui::EventSystem>();
    }
    // The width is read once, so the canvas must have its size before this call. A later resize
    // reaches the stretched background but not the controls placed from these numbers. A width of
    // 1000 leaves 952 between the margins.
    const float w = canvas.transform().rect().width;
    const float pad = 24;
    const float inner = w - 2 * pad;
    const Color ink{0.95f, 0.95f, 0.97f, 1};

    SceneObject* background = Stretch(canvas, "Background");
    background->AddComponent<ui::Image>()->color = {0.13f, 0.16f, 0.22f, 1};

    AddText(*PlaceTopLeft(canvas, "Title", {pad, 20}, {inner, 44}), "Конструктор: проверка окна", 28, ink,
            ui::TextAlignment::MiddleCenter)
        ->fontStyle = ui::FontStyle::Bold;
    AddText(*PlaceTopLeft(canvas, "Pangram", {pad, 70}, {inner, 60}),
            "Съешь же ещё этих мягких французских булок, да выпей чаю.", 18, ink,
            ui::TextAlignment::UpperLeft);

    auto* status = AddText(*PlaceTopLeft(canvas, "Status", {pad, 134}, {inner, 30}), "Статус: готово", 18,
                           {1.0f, 0.85f, 0.4f, 1}, ui::TextAlignment::MiddleLeft);

    auto* field = PlaceTopLeft(canvas, "LinkInput", {pad, 174}, {inner, 52})->AddComponent<ui::InputField>();
    field->placeholder = "Ссылка ВКонтакте";

    // The two buttons share a row with a gap of 16. At a canvas width of 1000 this one spans 24 to
    // 492 and the gallery button 508 to 976, which ends at the right margin.
    SceneObject* publish = PlaceTopLeft(canvas, "PublishButton", {pad, 240}, {inner / 2 - 8, 56});
    publish->AddComponent<ui::Image>()->color = {0.20f, 0.55f, 0.35f, 1};
    auto* publishButton = publish->AddComponent<ui::Button>();
    AddText(*Stretch(*publish, "Caption"), "Опубликовать", 20, ink, ui::TextAlignment::MiddleCenter);

    SceneObject* pick = PlaceTopLeft(canvas, "PickButton", {pad + inner / 2 + 8, 240}, {inner / 2 - 8, 56});
    pick->AddComponent<ui::Image>()->color = {0.25f, 0.42f, 0.75f, 1};
    auto* pickButton = pick->AddComponent<ui::Button>();
    AddText(*Stretch(*pick, "Caption"), "Из галереи", 20, ink, ui::TextAlignment::MiddleCenter);

    auto* sliderLabel = AddText(*PlaceTopLeft(canvas, "ScaleLabel", {pad, 310}, {inner, 26}), "Масштаб: 1.00",
                                16, ink, ui::TextAlignment::MiddleLeft);
    auto* slider = PlaceTopLeft(canvas, "ScaleSlider", {pad, 338}, {inner, 40})->AddComponent<ui::Slider>();
    slider->minValue = 0.2f;
    slider->maxValue = 1.5f;
    // The start value agrees with the "1.00" already written in the caption, so no change event is
    // needed to bring the two together.
    slider->SetValueWithoutNotify(1.0f);

    SceneObject* toggleObject = PlaceTopLeft(canvas, "SpinToggle", {pad, 390}, {inner, 36});
    auto* toggle = toggleObject->AddComponent<ui::Toggle>();
    toggle->SetIsOnWithoutNotify(false);
    // The caption is a child of the toggle's object and leaves its first 44 units free; its width
    // is cut by the same amount, so it still ends at the right margin.
    SceneObject* toggleCaption = PlaceTopLeft(*toggleObject, "Caption", {44, 0}, {inner - 44, 36});
    AddText(*toggleCaption, "Повернуть на 20°", 16, ink, ui::TextAlignment::MiddleLeft);

    SceneObject* frame = PlaceTopLeft(canvas, "PictureFrame", {pad, 440}, {inner * 0.55f, 240});
    frame->AddComponent<ui::Image>()->color = {0.08f, 0.09f, 0.12f, 1};
    SceneObject* pictureObject = Stretch(*frame, "Picture");
    auto* picture = pictureObject->AddComponent<ui::Image>();
    picture->sprite = GradientSprite(256, 160);
    // The frame's width depends on the canvas and a picked picture can have any shape, so the
    // picture keeps its own proportions inside the frame.
    picture->preserveAspect = true;

    // The list takes what the frame leaves of the row, less a gap of 12. At a canvas width of 1000
    // the frame ends at 547.6 and the list runs from 559.6 to 976.
    SceneObject* view =
        PlaceTopLeft(canvas, "List", {pad + inner * 0.55f + 12, 440}, {inner * 0.45f - 12, 240});
    view->AddComponent<ui::Image>()->color = {0.18f, 0.21f, 0.28f, 1};
    auto* scroll = view->AddComponent<ui::ScrollView>();
    scroll->horizontal = false;
    scroll->movementType = ui::MovementType::Clamped;
    const int rows = 12;
    const float rowH = 36;
    SceneObject* content = view->CreateChild("Content");
    auto& ct = content->transform();
    // The content is tied to the top edge of the view, as wide as the view, and its top pivot
    // makes the height extend downwards. Twelve rows of 36 make 432 against a view height of 240,
    // which leaves 192 to scroll.
    ct.anchorMin = {0, 1};
    ct.anchorMax = {1, 1};
    ct.pivot = {0.5f, 1};
    ct.sizeDelta = {0, rows * rowH};
    ct.anchoredPosition = {0, 0};
    scroll->content = content;
    for (int i = 0; i < rows; ++i) {
        // Each row is 6 shorter than its 36-unit step and starts 3 into it, so neighbours stand 6
        // apart: row 2 covers 75 to 105. The width leaves 6 free on either side of the view.
        // Object names count from 0, the captions from 1.
        SceneObject* row = PlaceTopLeft(*content, fmt::format("Row{}", i), {6, i * rowH + 3},
                                        {inner * 0.45f - 24, rowH - 6});
        row->AddComponent<ui::Image>()->color =
            i % 2 ? Color{0.26f, 0.30f, 0.40f, 1} : Color{0.30f, 0.35f, 0.46f, 1};
        AddText(*Stretch(*row, "Text"), fmt::format("Элемент {}", i + 1), 15, ink,
                ui::TextAlignment::MiddleCenter);
    }

    SceneObject* videoObject = PlaceTopLeft(canvas, "VideoButton", {pad, 700}, {inner, 56});
    videoObject->AddComponent<ui::Image>()->color = {0.55f, 0.30f, 0.60f, 1};
    auto* videoButton = videoObject->AddComponent<ui::Button>();
    AddText(*Stretch(*videoObject, "Caption"), "Видео из галереи", 20, ink, ui::TextAlignment::MiddleCenter);
    // The player sits on the same object as the picture's image, so the scale and turn set below
    // apply to that shared object.
    auto* player = pictureObject->AddComponent<video::VideoPlayer>();
    engine::Handle<video::VideoPlayer> playerHandle(player);

    engine::Handle<ui::Label> statusHandle(status);
    videoButton->onClick.Add([statusHandle, playerHandle] {
        // The picker is looked up at each press, since there may be none, and a press while it is
        // busy does nothing rather than start a second pick.
        gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
        if (!picker || picker->IsMediaPickerBusy()) return;
        picker->GetVideoFromGallery(
            [statusHandle, playerHandle](std::optional<std::string> path) {
                // Without a path the status line keeps its text, unlike the picture pick below,
                // which reports the cancellation.
                if (!path || !playerHandle) return;
                playerHandle->SetUrl("file:/" + *path);
                playerHandle->Play();
                if (statusHandle)
                    statusHandle->text = "Видео: " + std::filesystem::path(*path).filename().string();
            },
            "Выберите видео", "video/*");
    });
    engine::Handle<ui::InputField> fieldHandle(field);
    engine::Handle<ui::Label> sliderLabelHandle(sliderLabel);
    engine::Handle<SceneObject> pictureHandle(pictureObject);
    engine::Handle<ui::Image> imageHandle(picture);

    // Only echoes the field: an empty one gives "Нет ссылки", and "abc" gives "Успех: abc".
    // Nothing is published from here.
    publishButton->onClick.Add([statusHandle, fieldHandle] {
        if (!statusHandle || !fieldHandle) return;
        statusHandle->text = fieldHandle->text().empty() ? "Нет ссылки" : "Успех: " + fieldHandle->text();
    });
    slider->onValueChanged.Add([sliderLabelHandle, pictureHandle](float v) {
        // The two handles are tested separately, so losing the caption does not stop the picture
        // from scaling, nor the other way round.
        if (sliderLabelHandle) sliderLabelHandle->text = fmt::format("Масштаб: {:.2f}", v);
        if (pictureHandle) pictureHandle->transform().localScale = {v, v, 1};
    });
    toggle->onValueChanged.Add([pictureHandle](bool on) {
        // The angle is set, not added, so repeated toggling does not build up a turn.
        if (pictureHandle) pictureHandle->transform().SetLocalEulerAngles({0, 0, on ? 20.0f : 0.0f});
    });
    pickButton->onClick.Add([statusHandle, imageHandle] {
        gallery::GalleryPicker* picker = gallery::GalleryPicker::Current();
        if (!picker || picker->IsMediaPickerBusy()) return;
        picker->GetImageFromGallery(
            [statusHandle, imageHandle](std::optional<std::string> path) {
                if (!statusHandle) return;
                if (!path) {
                    statusHandle->text = "Выбор отменён";
                    return;
                }
                // The answer comes after the press, so the picker is looked up again instead of
                // being kept from then. When it is gone, the texture is null and the status
                // reports a file that could not be opened.
                gallery::GalleryPicker* p = gallery::GalleryPicker::Current();
                auto texture =
                    p ? p->LoadImageAtPath(*path, 1024, graphics::Readability::Readable,
                                           gallery::GenerateMipmaps::No, gallery::LinearColorSpace::No)
                      : nullptr;
                statusHandle->text = texture ? "Выбрано: " + std::filesystem::path(*path).filename().string()
                                             : "Не удалось открыть файл";
                // A failed load leaves the previous picture in place. The sprite's rectangle comes
                // from the loaded texture, so it covers the whole of it whatever its size.
                if (texture && imageHandle) {
                    imageHandle->sprite = graphics::Sprite::Create(
                        texture,
                        {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
                        {0.5f, 0.5f});
                }
            },
            "Выберите картинку", "image/*", 1024);
    });
}

}  // namespace arcon::app
