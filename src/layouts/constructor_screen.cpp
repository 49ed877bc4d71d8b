#include "layouts/constructor_screen.h"

#include <string>

#include "editor/rotate_handler.h"
#include "editor/start_rotation.h"
#include "elements/single_picture.h"
#include "layouts/construction_area.h"
#include "layouts/element_face.h"
#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"

namespace arcon::layouts {

namespace {

constexpr float kCell = 200;
// A caption's label is wider than kBadgeFit so that rounding at small scales never wraps it.
constexpr engine::Vector2 kBadgeSize{200, 104};

// The home of the i-th template: a grid of five columns over the construction area.
engine::Vector2 HomeOf(size_t i) {
    return {-400 + kCell * static_cast<float>(i % 5), 300 - kCell * static_cast<float>(i / 5)};
}

void BindNameLabel(ui::InputField& input, engine::Handle<ui::Label> label) {
    auto show = [label](const std::string& text) {
        if (ui::Label* l = label.Get()) l->text = text;
    };
    input.onValueChanged.Add(show);
    input.onEndEdit.Add(show);
}

ElementTemplate BuildElement(engine::SceneObject& area, const ElementKindInfo& info, engine::Vector2 home,
                             ConstructorScreen& screen) {
    ElementTemplate t;
    t.kind = info.kind;
    t.home = home;
    engine::SceneObject* o = Place(area, std::string(info.name), home, kElementSize);
    o->SetTag(std::string(info.tag));
    t.object = o;

    // The hit area; the single picture shows its content picture here and the slideshow cycles on it.
    ui::Image* display = o->AddComponent<ui::Image>();
    const ElementLook& look = LookOf(info.kind);
    display->color = look.background;
    ui::Label* badge = AddLabel(*o, "Badge", {0, 0}, kBadgeSize, std::string(look.caption));
    badge->color = look.captionColor;
    badge->fontStyle = ui::FontStyle::Bold;
    badge->alignment = ui::TextAlignment::MiddleCenter;
    badge->fontSize = FittingFontSize(look.caption, badge->fontStyle, kBadgeFit.x, kBadgeFit.y,
                                      kLargestBadgeSize, kSmallestBadgeSize);
    auto* face = o->AddComponent<ElementFace>();
    face->caption = badge;
    switch (info.kind) {
        case ElementKind::Single: {
            o->AddComponent<elements::SinglePicture>();
            auto* single = o->AddComponent<elements::ContentSingleImage>();
            ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
            single->urlText = link;
            engine::Handle<elements::ContentSingleImage> h(single);
            link->onEndEdit.Add([h](const std::string&) {
                if (h) h->PostUrlText();
            });
            t.input = link;
            screen.contentDisplay = display;
            face->picture = display;
            break;
        }
        case ElementKind::Slideshow: {
            auto* show = o->AddComponent<elements::ContentSlideShow>();
            screen.slideShow = show;
            face->picture = display;
            break;
        }
        case ElementKind::YouTube:
        case ElementKind::Sound: {
            auto* video = o->AddComponent<elements::ContentYouTube>();
            ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
            video->urlText = link;
            engine::Handle<elements::ContentYouTube> h(video);
            link->onEndEdit.Add([h](const std::string&) {
                if (h) h->PostUrlText();
            });
            t.input = link;
            break;
        }
        default: {
            auto* url = o->AddComponent<elements::ContentUrl>();
            url->instance = url;
            engine::Handle<elements::ContentUrl> h(url);
            if (info.input == ElementInput::Link) {
                ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
                url->inputField = link;
                link->onEndEdit.Add([h](const std::string&) {
                    if (h) h->PostUrlLink();
                });
                t.input = link;
            } else if (info.input == ElementInput::Text) {
                ui::Label* shown = AddLabel(*o, "Shown", {0, 0}, kTextSize);
                shown->color = kTextColor;
                shown->alignment = ui::TextAlignment::MiddleCenter;
                url->textField = shown;
                face->text = shown;
                ui::InputField* text = AddInput(*o, "Text", {0, -90}, {180, 40}, "Текст");
                url->inputTextField = text;
                text->lineType = ui::InputLineType::MultiLine;
                text->onEndEdit.Add([h](const std::string&) {
                    if (h) h->PostText();
                });
                t.input = text;
            }
            break;
        }
    }

    auto* drag = o->AddComponent<editor::DragHandler>();
    o->AddComponent<editor::RotateHandler>();
    auto* destroy = o->AddComponent<editor::DestroyFunction>();
    t.drag = drag;

    ui::Button* rotate = AddButton(*o, "RotationHandle", {70, 70}, {36, 36}, "↻");
    rotate->gameObject().AddComponent<editor::StartRotation>()->content = o;
    engine::Handle<editor::DragHandler> dragHandle(drag);
    rotate->onClick.Add([dragHandle] {
        if (dragHandle) dragHandle->StartRotation();
    });
    t.rotationHandle = rotate;

    ui::Button* remove = AddButton(*o, "Delete", {-70, 70}, {36, 36}, "×");
    engine::Handle<editor::DestroyFunction> destroyHandle(destroy);
    remove->onClick.Add([destroyHandle] {
        if (destroyHandle) destroyHandle->DestroyObject();
    });
    t.deleteButton = remove;

    o->SetActive(false);
    return t;
}

}  // namespace

ConstructorScreen ConstructorScreen::Build(engine::SceneObject& parent,
                                           const publish::PublishSettings& settings) {
    EnsureEventSystem(parent.engine());
    ConstructorScreen s;
    engine::SceneObject* root = Place(parent, "ConstructorScreen", {0, 0}, {1080, 1920});
    s.root = root;

    // The components that other parts reach through their shared instances.
    engine::SceneObject* managers = root->CreateChild("Managers");
    auto* imageManager = managers->AddComponent<media::ImageManager>();
    s.imageManager = imageManager;
    s.newImageManager = managers->AddComponent<media::NewImageManager>();
    s.constructor = managers->AddComponent<content::ContentConstructor>();
    auto* uploading = managers->AddComponent<publish::CloudUpLoading>();
    uploading->Configure(settings);
    s.uploading = uploading;

    s.statusLine = AddLabel(*root, "StatusLine", {0, 880}, {1000, 60});
    ui::InputField* nameInput = AddInput(*root, "NameInput", {0, 800}, {600, 70}, "Название цели");
    s.nameInput = nameInput;
    s.nameLabel = AddLabel(*root, "NameLabel", {0, 730}, {600, 50});
    BindNameLabel(*nameInput, s.nameLabel);

    ui::Image* area =
        AddImage(*root, "ConstructionArea", {0, 50}, {kConstructionAreaSide, kConstructionAreaSide});
    s.targetDisplay = area;
    s.constructionArea = &area->gameObject();
    const auto kinds = AllElementKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        s.templates.push_back(BuildElement(*s.constructionArea, kinds[i], HomeOf(i), s));

    for (int i = 0; i < kSlideDisplays; ++i) {
        s.slideDisplays.push_back(AddImage(*root, "SlideDisplay" + std::to_string(i),
                                           {-400 + 200 * static_cast<float>(i), -560}, {160, 160}));
    }
    s.slidePickPreview = AddImage(*root, "SlidePickPreview", {440, 640}, {100, 100});

    ui::Slider* scale = AddSlider(*root, "ScaleSlider", {0, -750}, {900, 60}, kMinScale, kMaxScale, 1);
    auto* scaleChange = scale->gameObject().AddComponent<editor::ChangeScale>();
    engine::Handle<editor::ChangeScale> scaleHandle(scaleChange);
    scale->onValueChanged.Add([scaleHandle](float) {
        if (scaleHandle) scaleHandle->ChangeScaleOnSlide();
    });
    s.scaleSlider = scale;
    ui::Slider* rotation =
        AddSlider(*root, "RotationSlider", {0, -850}, {900, 60}, kMinRotation, kMaxRotation, 0);
    auto* rotationChange = rotation->gameObject().AddComponent<editor::ChangeScale>();
    engine::Handle<editor::ChangeScale> rotationHandle(rotationChange);
    rotation->onValueChanged.Add([rotationHandle](float) {
        if (rotationHandle) rotationHandle->ChangeRotation();
    });
    s.rotationSlider = rotation;

    engine::Handle<media::ImageManager> manager(imageManager);
    s.pickTargetButton = AddButton(*root, "PickTarget", {-420, 640}, {180, 70}, "Цель");
    s.pickTargetButton->onClick.Add([manager] {
        if (manager) manager->GetTargetImage(true);
    });
    s.pickContentButton = AddButton(*root, "PickContent", {-220, 640}, {180, 70}, "Картинка");
    s.pickContentButton->onClick.Add([manager] {
        if (manager) manager->GetTargetImage(false);
    });
    s.pickSlideButton = AddButton(*root, "PickSlide", {-20, 640}, {180, 70}, "Слайд");
    engine::Handle<ui::Image> preview = s.slidePickPreview;
    s.pickSlideButton->onClick.Add([manager, preview] {
        if (manager) manager->GetTargetImageSlide(preview);
    });
    s.publishButton = AddButton(*root, "Publish", {220, 640}, {180, 70}, "Опубликовать");
    engine::Handle<publish::CloudUpLoading> publisher(uploading);
    s.publishButton->onClick.Add([publisher] {
        if (publisher) publisher->CallPostTarget();
    });

    imageManager->targetContainer = s.targetDisplay;
    imageManager->contentContainer = s.contentDisplay;
    imageManager->nameText = s.nameLabel;
    imageManager->nameInput = s.nameInput;
    imageManager->errorText = s.statusLine;
    imageManager->slideShowContent = s.slideShow;
    imageManager->slideDisplay = s.slideDisplays;
    return s;
}

ElementTemplate& ConstructorScreen::Template(ElementKind kind) {
    for (ElementTemplate& t : templates)
        if (t.kind == kind) return t;
    return templates.front();  // every kind has a template
}

engine::SceneObject* ConstructorScreen::PlaceElement(ElementKind kind) {
    engine::SceneObject* o = Template(kind).object.Get();
    if (o == nullptr) return nullptr;
    o->SetActive(true);
    o->SetAsLastSibling();
    return o;
}

}  // namespace arcon::layouts
