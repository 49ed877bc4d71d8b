/*
 * Builds the whole editor screen in a single call and returns a struct of handles to what it made.
 * The manager components come first, because the helpers take them or read them from the
 * half-filled struct; then the construction area with its hidden elements, the slots, the sliders
 * and the buttons. The element builder writes its picture display and slideshow back into the same
 * struct, and the last lines of the build pass these on to the image manager. Event listeners hold
 * handles rather than references to the struct, so it can be returned freely. Afterwards, placing
 * an element only reveals a hidden one and makes no new objects.
 */
#include "layouts/constructor_screen.h"

#include <string>

#include "editor/rotate_handler.h"
#include "editor/start_rotation.h"
#include "elements/single_picture.h"
#include "layouts/construction_area.h"
#include "layouts/element_face.h"
#include "layouts/empty_slot.h"
#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"
#include "platform/ui/bind.h"
#include "platform/ui/rect_mask.h"

namespace arcon::layouts {

namespace {

constexpr float kCell = 200;
// A caption's label is wider than kBadgeFit so that rounding at small scales never wraps it.
constexpr engine::Vector2 kBadgeSize{200, 104};
constexpr engine::Color kHighlightColor{1.0f, 0.70f, 0.0f, 1};
constexpr engine::Color kHintColor{0.35f, 0.36f, 0.40f, 1};
// This is cell 17 of the HomeOf grid: column 2 gives x = -400 + 2 * 200 = 0, and row 3 gives y =
// 300 - 3 * 200 = -300. Up to 17 templates can stand in the grid without sharing its home.
constexpr engine::Vector2 kVideoHome{0, -300};
// The rotation and delete handles: squares large enough to hit at the window's usual size, standing over
// the element's upper corners, a little outside them.
constexpr float kHandleSide = 48;
// Positions are centres, so a handle covers 54 to 102 on each axis, measured from the element's
// middle.
constexpr float kHandleAt = 78;
// The slider rows: the caption on the left, the slider beside it.
constexpr float kCaptionX = -350;
// Centred at -350, the caption spans -500 to -200, starting on the column's left edge.
constexpr float kCaptionWidth = 300;
constexpr float kSliderX = 155;
// Centred at 155, the slider spans -190 to 500: it leaves 10 after the caption and ends on the
// column's right edge. Changing one of these four numbers means working out the others again.
constexpr float kSliderWidth = 690;
constexpr float kSliderHeight = 56;
// The screen's controls stand in one column 1000 wide (x -500 to 500), the construction area's width.
// The row of pick controls: three of one width, the publish control, and the last slide's thumbnail, all
// of one height, with equal gaps between them.
constexpr float kControlRowY = 610;
constexpr float kControlRowHeight = 72;
constexpr float kPickWidth = 192;
constexpr float kPublishWidth = 260;
// The gap makes the row fill the column exactly: 3 * 192 + 260 + 72 for the thumbnail + 4 * 23 =
// 1000.
constexpr float kControlGap = 23;
// The slide slots under the construction area, spread over the column's width.
constexpr float kSlideSlotY = -545;
constexpr float kSlideSlotSide = 150;

// The home of the i-th template: a grid of five columns over the construction area.
engine::Vector2 HomeOf(size_t i) {
    // Index 7, for example, is column 2, row 1, which gives {0, 100}. Rows grow downwards, so y
    // falls as the index rises.
    const size_t column = i % 5;
    const size_t row = i / 5;
    return {-400 + kCell * static_cast<float>(column), 300 - kCell * static_cast<float>(row)};
}

// The label follows the input both while typing and at the end of an edit. The listener captures
// the handle by value and looks the label up at each event, so a label that has been destroyed is
// skipped.
void BindNameLabel(ui::InputField& input, const engine::Handle<ui::Label>& label) {
    auto show = [label](const std::string& text) {
        if (ui::Label* l = label.Get()) l->text = text;
    };
    input.onValueChanged.Add(show);
    input.onEndEdit.Add(show);
}

// The marker of the current element of a kind, hidden until the element becomes current.
engine::SceneObject* AddHighlight(engine::SceneObject& element,
                                  std::vector<engine::Handle<engine::SceneObject>>& highlights) {
    engine::SceneObject* mark = Place(element, "Highlight", {0, 68}, {64, 8});
    auto* image = mark->AddComponent<ui::Image>();
    image->color = kHighlightColor;
    // The marker lies over the element, so it must not take the presses and drags meant for it.
    image->raycastTarget = false;
    mark->SetActive(false);
    // The content component gets the marker in its own list, while the caller keeps the returned
    // pointer in the template. Both refer to the same object.
    highlights.push_back(mark);
    return mark;
}

// Adds what every element needs for editing, the video included, and records it in the template.
// The selection view later dereferences both buttons without a check, so each template has to pass
// through here before it is registered there.
void AddHandles(engine::SceneObject& element, ElementTemplate& t, engine::SceneObject& area) {
    engine::SceneObject* o = &element;
    auto* drag = o->AddComponent<editor::DragHandler>();
    o->AddComponent<editor::RotateHandler>();
    auto* destroy = o->AddComponent<editor::DestroyFunction>();
    o->AddComponent<SelectOnPress>();
    t.drag = drag;
    // The outline is built before the two buttons, so as the earlier child it lies beneath them.
    t.outline = BuildOutline(*o);

    ui::Button* rotate =
        AddButton(*o, "RotationHandle", {kHandleAt, kHandleAt}, {kHandleSide, kHandleSide}, "↻");
    // The button is a child of the element, so the component on it has to be told which object it
    // turns.
    rotate->gameObject().AddComponent<editor::StartRotation>()->content = o;
    engine::Handle<editor::DragHandler> dragHandle(drag);
    rotate->onClick.Add(ui::Bind(dragHandle, &editor::DragHandler::StartRotation));
    t.rotationHandle = rotate;
    rotate->gameObject().AddComponent<UnscaledPart>()->bounds = &area;

    ui::Button* remove = AddButton(*o, "Delete", {-kHandleAt, kHandleAt}, {kHandleSide, kHandleSide}, "×");
    engine::Handle<editor::DestroyFunction> destroyHandle(destroy);
    // The click reaches the component on the element, not one on the button, so it is the whole
    // element that goes, handles included. Its template then holds empty handles, which Show
    // checks for.
    remove->onClick.Add(ui::Bind(destroyHandle, &editor::DestroyFunction::DestroyObject));
    t.deleteButton = remove;
    remove->gameObject().AddComponent<UnscaledPart>()->bounds = &area;
}

// Builds one hidden element in three steps: the parts common to all kinds, the content component
// and inputs of its kind, then the editing handles. For the single picture and the slideshow it
// also fills contentDisplay and slideShow in the screen, which Build needs later.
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
    // The style has to be set before the font size is worked out, because the estimate reads it
    // and counts bold glyphs as wider.
    badge->fontStyle = ui::FontStyle::Bold;
    badge->alignment = ui::TextAlignment::MiddleCenter;
    badge->fontSize = FittingFontSize(look.caption, badge->fontStyle, kBadgeFit.x, kBadgeFit.y,
                                      kLargestBadgeSize, kSmallestBadgeSize);
    auto* face = o->AddComponent<ElementFace>();
    // The face's other fields stay empty unless the switch sets them. With no picture, text or
    // video to look at, the face keeps the caption visible, which is what the plain link buttons
    // and decorations need.
    face->caption = badge;
    switch (info.kind) {
        case ElementKind::Single: {
            o->AddComponent<elements::SinglePicture>();
            // This component holds the link and the marker list; the picture itself arrives
            // through contentDisplay, which Build hands to the image manager.
            auto* single = o->AddComponent<elements::ContentSingleImage>();
            ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
            single->urlText = link;
            engine::Handle<elements::ContentSingleImage> h(single);
            link->onEndEdit.Add(ui::Bind(h, &elements::ContentSingleImage::PostUrlText));
            t.input = link;
            t.highlight = AddHighlight(*o, single->highlights);
            screen.contentDisplay = display;
            // Once the display has a sprite, the face hides the caption that would otherwise cover
            // the picture.
            face->picture = display;
            break;
        }
        case ElementKind::Slideshow: {
            // The slideshow has no input of its own, so t.input stays empty and the loop after the
            // switch has to allow for that.
            auto* show = o->AddComponent<elements::ContentSlideShow>();
            screen.slideShow = show;
            t.highlight = AddHighlight(*o, show->highlights);
            face->picture = display;
            break;
        }
        case ElementKind::YouTube:
        // Sound is handled as a video link: same component, same input. The face gets no picture
        // here, so the caption stays on the element.
        case ElementKind::Sound: {
            auto* video = o->AddComponent<elements::ContentYouTube>();
            ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
            video->urlText = link;
            engine::Handle<elements::ContentYouTube> h(video);
            link->onEndEdit.Add(ui::Bind(h, &elements::ContentYouTube::PostUrlText));
            t.input = link;
            t.highlight = AddHighlight(*o, video->highlights);
            break;
        }
        // Covers the link buttons, the text element and the kinds without any input. The last
        // group gets the component alone, and none of these kinds has a highlight.
        default: {
            auto* url = o->AddComponent<elements::ContentUrl>();
            url->instance = url;
            engine::Handle<elements::ContentUrl> h(url);
            if (info.input == ElementInput::Link) {
                ui::InputField* link = AddInput(*o, "Link", {0, -90}, {180, 40}, "Ссылка");
                url->inputField = link;
                link->onEndEdit.Add(ui::Bind(h, &elements::ContentUrl::PostUrlLink));
                t.input = link;
            } else if (info.input == ElementInput::Text) {
                // The text element has two parts: this label shows the result inside the element,
                // and the small input below it takes the typing. Giving the label to the face
                // makes the face fit its font size and hide the caption once there is text.
                ui::Label* shown = AddLabel(*o, "Shown", {0, 0}, kTextSize);
                shown->color = kTextColor;
                shown->alignment = ui::TextAlignment::MiddleCenter;
                url->textField = shown;
                face->text = shown;
                ui::InputField* text = AddInput(*o, "Text", {0, -90}, {180, 40}, "Текст");
                url->inputTextField = text;
                // Line breaks typed here count when the font is fitted, since each one starts a
                // new line in the estimate.
                text->lineType = ui::InputLineType::MultiLine;
                text->onEndEdit.Add(ui::Bind(h, &elements::ContentUrl::PostText));
                t.input = text;
            }
            break;
        }
    }

    // Added after the inputs and the marker, so the handles are later children and lie on top
    // where they overlap.
    AddHandles(*o, t, area);
    // Either entry may be null: kinds without an input leave the first empty, and kinds handled by
    // the default case leave the second empty.
    for (engine::SceneObject* part : {t.input ? &t.input->gameObject() : nullptr, t.highlight.Get()})
        if (part != nullptr) part->AddComponent<UnscaledPart>()->bounds = &area;
    // Show takes an inactive object to mean a first placing, so the template must end up hidden.
    o->SetActive(false);
    return t;
}

// The video-file element: a dark display that the video player's pictures cover once a file is picked.
ElementTemplate BuildVideoElement(engine::SceneObject& area, ConstructorScreen& screen) {
    // Parallels BuildElement for the element without a kind. Its kind field keeps the default,
    // which is also a real kind, so this template is kept in its own field and not in the list
    // that Template searches.
    ElementTemplate t;
    t.home = kVideoHome;
    engine::SceneObject* o = Place(area, "video", kVideoHome, kVideoElementSize);
    t.object = o;
    ui::Image* display = o->AddComponent<ui::Image>();
    display->color = {0.10f, 0.10f, 0.12f, 1};
    display->preserveAspect = true;
    ui::Label* badge = AddLabel(*o, "Badge", {0, 0}, {150, 60}, kVideoCaption);
    badge->color = engine::Color::White();
    badge->fontStyle = ui::FontStyle::Bold;
    badge->alignment = ui::TextAlignment::MiddleCenter;
    badge->fontSize = 26;
    auto* face = o->AddComponent<ElementFace>();
    face->caption = badge;
    face->picture = display;
    face->video = o->AddComponent<video::VideoPlayer>();
    auto* element = o->AddComponent<elements::ContentVideo>();
    // Reads the manager from the screen, so Build has to add newImageManager before it calls this
    // function; otherwise the handle would still be empty.
    element->videoSource = screen.newImageManager.Get();
    t.highlight = AddHighlight(*o, element->highlights);
    screen.videoElement = element;
    AddHandles(*o, t, area);
    o->SetActive(false);
    return t;
}

// A slider row: its caption on the left, the slider, and the hint shown over it while it is disabled.
ui::Slider* AddSliderRow(engine::SceneObject& root, const std::string& name, float y, float minValue,
                         float maxValue, float value, engine::Handle<ui::Label>& caption,
                         std::vector<engine::Handle<engine::SceneObject>>& hints) {
    // The row returns its slider and hands back the rest through its parameters: the caption
    // handle is overwritten, and the hint is appended to the list, so both rows can share one
    // list.
    ui::Label* label = AddLabel(root, name + "Caption", {kCaptionX, y}, {kCaptionWidth, kSliderHeight});
    label->alignment = ui::TextAlignment::MiddleLeft;
    label->fontSize = 34;
    caption = label;
    ui::Slider* slider =
        AddSlider(root, name, {kSliderX, y}, {kSliderWidth, kSliderHeight}, minValue, maxValue, value);
    // A child of the slider with the slider's own size, so it covers the slider exactly and moves
    // with it.
    ui::Label* hint =
        AddLabel(slider->gameObject(), "Hint", {0, 0}, {kSliderWidth, kSliderHeight}, SelectionView::kHint);
    hint->alignment = ui::TextAlignment::MiddleCenter;
    hint->fontStyle = ui::FontStyle::Italic;
    hint->fontSize = 28;
    hint->color = kHintColor;
    hints.push_back(&hint->gameObject());
    return slider;
}

// The progress bar with its stage text, and the outcome line with the copy control, under the status line.
void BuildPublishFeedback(engine::SceneObject& root, ConstructorScreen& s, engine::SceneObject& managers) {
    // The component sits on the managers object while the parts it drives sit under the root. Its
    // uploading and publishButton fields are filled at the end of Build, because the publish
    // button does not exist yet.
    auto* feedback = managers.AddComponent<PublishFeedback>();
    s.publishFeedback = feedback;
    engine::SceneObject* bar = Place(root, "PublishProgress", {0, 878}, {1000, 12});
    auto* track = bar->AddComponent<ui::Image>();
    track->color = {0.72f, 0.75f, 0.80f, 1};
    track->raycastTarget = false;
    engine::SceneObject* fill = bar->CreateChild("Fill");
    auto* fillImage = fill->AddComponent<ui::Image>();
    fillImage->color = {0.16f, 0.47f, 0.96f, 1};
    fillImage->raycastTarget = false;
    // Placed relative to the bar, so its centre is at 878 - 28 = 850 on the screen. That is the
    // same strip the outcome line uses, and the two are meant to show one after the other.
    ui::Label* stage = AddLabel(*bar, "Stage", {0, -28}, {1000, 40});
    stage->fontSize = 26;
    stage->color = kHintColor;
    feedback->bar = bar;
    feedback->barFill = fill;
    feedback->stageLabel = stage;

    // Spans x -500 to 280, which leaves 20 before the copy button at 300 to 500.
    ui::Label* result = AddLabel(root, "PublishResult", {-110, 845}, {780, 66});
    result->fontSize = 24;
    result->alignment = ui::TextAlignment::MiddleLeft;
    feedback->resultLabel = result;
    s.publishResult = result;
    ui::Button* copy = AddButton(root, "CopyTargetId", {400, 845}, {200, 52}, PublishFeedback::kCopyId);
    engine::Handle<PublishFeedback> handle(feedback);
    copy->onClick.Add(ui::Bind(handle, &PublishFeedback::CopyId));
    feedback->copyButton = copy;
    s.copyIdButton = copy;
}

}  // namespace

// The order of the steps matters: managers, then the area and its elements, then the slots and
// controls, and last the wiring that needs all of them. Moving a step up can leave a field holding
// an empty handle without any error at that point.
ConstructorScreen ConstructorScreen::Build(engine::SceneObject& parent,
                                           const publish::PublishSettings& settings) {
    EnsureEventSystem(parent.engine());
    ConstructorScreen s;
    // Positions are measured from the centre, so the visible range is x -540 to 540 and y -960 to
    // 960.
    engine::SceneObject* root = Place(parent, "ConstructorScreen", {0, 0}, {1080, 1920});
    s.root = root;

    // The components that other parts reach through their shared instances.
    engine::SceneObject* managers = root->CreateChild("Managers");
    auto* imageManager = managers->AddComponent<media::ImageManager>();
    s.imageManager = imageManager;
    s.newImageManager = managers->AddComponent<media::NewImageManager>();
    s.constructor = managers->AddComponent<content::ContentConstructor>();
    auto* uploading = managers->AddComponent<publish::CloudUpLoading>();
    // The settings go in while the screen is being built, before the publish button that starts an
    // upload exists.
    uploading->Configure(settings);
    s.uploading = uploading;

    s.statusLine = AddLabel(*root, "StatusLine", {0, 915}, {1000, 50});
    BuildPublishFeedback(*root, s, *managers);
    ui::InputField* nameInput = AddInput(*root, "NameInput", {-150, 735}, {700, 64}, "Название цели");
    s.nameInput = nameInput;
    ui::Label* nameLabel = AddLabel(*root, "NameLabel", {-150, 680}, {700, 36});
    nameLabel->fontSize = 26;
    nameLabel->alignment = ui::TextAlignment::MiddleLeft;
    s.nameLabel = nameLabel;
    // The listeners copy the handle now, so s.nameLabel must already be set.
    BindNameLabel(*nameInput, s.nameLabel);

    // With a side of 1000 the area covers y -450 to 550. The control row starts at 574 and the
    // slide slots end at -470, so a larger side would run into both.
    ui::Image* area =
        AddImage(*root, "ConstructionArea", {0, 50}, {kConstructionAreaSide, kConstructionAreaSide});
    s.targetDisplay = area;
    s.constructionArea = &area->gameObject();
    // Elements are kept as placed, but what reaches beyond the area is neither drawn nor pressed.
    s.constructionArea->AddComponent<ui::RectMask>();
    // The position in this list decides only where a template waits; later lookups go by kind.
    const auto kinds = AllElementKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        s.templates.push_back(BuildElement(*s.constructionArea, kinds[i], HomeOf(i), s));
    s.video = BuildVideoElement(*s.constructionArea, s);

    // The area keeps its frame once it shows the target picture: elements may stand beyond the picture
    // but not beyond the frame, where they are cut off.
    MakeEmptySlot(*area, 4, 120, EmptySlot::FilledLook::PictureInFrame);
    for (int i = 0; i < kSlideDisplays; ++i) {
        // The step spreads the slots so that the outer ones touch the column's edges. For a side
        // of 1000 it is (1000 - 150) / 4 = 212.5, giving centres -425, -212.5, 0, 212.5 and 425.
        const float step = (kConstructionAreaSide - kSlideSlotSide) / (kSlideDisplays - 1);
        ui::Image* slot =
            AddImage(*root, "SlideDisplay" + std::to_string(i),
                     {-425 + step * static_cast<float>(i), kSlideSlotY}, {kSlideSlotSide, kSlideSlotSide});
        MakeEmptySlot(*slot, 3, 48);
        s.slideDisplays.push_back(slot);
    }
    // The centre is 500 - 36 = 464, so the thumbnail spans 428 to 500, and 428 is where the row of
    // buttons leaves off.
    s.slidePickPreview = AddImage(*root, "SlidePickPreview", {500 - kControlRowHeight / 2, kControlRowY},
                                  {kControlRowHeight, kControlRowHeight});
    MakeEmptySlot(*s.slidePickPreview, 3, 36);

    // Created before the slider rows, because each row appends its hint to this component's list.
    auto* selection = managers->AddComponent<SelectionView>();
    s.selection = selection;
    ui::Slider* scale =
        AddSliderRow(*root, "ScaleSlider", -764, kMinScale, kMaxScale, 1, s.scaleCaption, selection->hints);
    // Both sliders carry a ChangeScale of their own; only the bound method tells them apart. The
    // listener is added after the slider has received its starting value of 1.
    auto* scaleChange = scale->gameObject().AddComponent<editor::ChangeScale>();
    engine::Handle<editor::ChangeScale> scaleHandle(scaleChange);
    scale->onValueChanged.Add(ui::Bind(scaleHandle, &editor::ChangeScale::ChangeScaleOnSlide));
    s.scaleSlider = scale;
    ui::Slider* rotation = AddSliderRow(*root, "RotationSlider", -840, kMinRotation, kMaxRotation, 0,
                                        s.rotationCaption, selection->hints);
    auto* rotationChange = rotation->gameObject().AddComponent<editor::ChangeScale>();
    engine::Handle<editor::ChangeScale> rotationHandle(rotationChange);
    // The same component type as on the scale slider, here bound to its rotation method.
    rotation->onValueChanged.Add(ui::Bind(rotationHandle, &editor::ChangeScale::ChangeRotation));
    s.rotationSlider = rotation;

    engine::Handle<media::ImageManager> manager(imageManager);
    // The pick controls from the column's left edge, one gap apart.
    float x = -500;
    // Each call advances x, so the buttons must be made in their order from left to right. The
    // left edges come out at -500, -285, -70 and 145. Capturing by reference is fine because the
    // lambda is used only inside this function.
    auto rowButton = [&](std::string name, float width, std::string caption) {
        ui::Button* b = AddButton(*root, std::move(name), {x + width / 2, kControlRowY},
                                  {width, kControlRowHeight}, std::move(caption));
        x += width + kControlGap;
        return b;
    };
    s.pickTargetButton = rowButton("PickTarget", kPickWidth, "Цель");
    // One picker method serves both buttons; the bound flag is true for the target and false for
    // the content picture.
    s.pickTargetButton->onClick.Add(ui::Bind(manager, &media::ImageManager::GetTargetImage, true));
    s.pickContentButton = rowButton("PickContent", kPickWidth, "Картинка");
    s.pickContentButton->onClick.Add(ui::Bind(manager, &media::ImageManager::GetTargetImage, false));
    s.pickSlideButton = rowButton("PickSlide", kPickWidth, "Слайд");
    // Every way of picking a slide binds this same preview image, whichever slot was tapped.
    engine::Handle<ui::Image> preview = s.slidePickPreview;
    s.pickSlideButton->onClick.Add(ui::Bind(manager, &media::ImageManager::GetTargetImageSlide, preview));
    // A tap on an empty slide slot picks a slide, as the slide control does.
    std::vector<ui::Image*> slideSlots;
    // The plain pointers are used only in the loop below, right after the slots were built, so
    // they need no handles.
    for (const engine::Handle<ui::Image>& slot : s.slideDisplays) slideSlots.push_back(slot.Get());
    slideSlots.push_back(s.slidePickPreview.Get());
    for (ui::Image* slot : slideSlots) {
        if (auto* empty = slot->gameObject().GetComponent<EmptySlot>())
            empty->fill = ui::Bind(manager, &media::ImageManager::GetTargetImageSlide, preview);
    }
    // The last use of the running x: the button spans 145 to 405, and one more gap leads to 428,
    // the thumbnail's left edge.
    s.publishButton = rowButton("Publish", kPublishWidth, "Опубликовать");
    MakePrimary(*s.publishButton);
    engine::Handle<publish::CloudUpLoading> publisher(uploading);
    s.publishButton->onClick.Add(ui::Bind(publisher, &publish::CloudUpLoading::CallPostTarget));

    PublishFeedback* feedback = s.publishFeedback.Get();
    selection->scaleSlider = s.scaleSlider;
    selection->rotationSlider = s.rotationSlider;
    selection->scaleCaption = s.scaleCaption;
    selection->rotationCaption = s.rotationCaption;
    // Each entry pairs the drag handler with the parts that belong to its selection: the outline
    // and the two handles. The video is appended after the loop, since it is not in the template
    // list.
    for (const ElementTemplate& t : s.templates)
        selection->elements.push_back(
            {t.drag, t.outline, {&t.rotationHandle->gameObject(), &t.deleteButton->gameObject()}});
    selection->elements.push_back(
        {s.video.drag,
         s.video.outline,
         {&s.video.rotationHandle->gameObject(), &s.video.deleteButton->gameObject()}});
    // Called once the sliders, captions, hints and elements are all registered, so that the first
    // state covers every one of them.
    selection->Refresh();

    auto* previewer = managers->AddComponent<ConstructionPreview>();
    s.preview = previewer;
    previewer->screenRoot = root;
    previewer->constructionArea = s.constructionArea;
    ui::Button* previewButton =
        AddButton(*root, "Preview", {360, 735}, {280, 64}, ConstructionPreview::kEnterCaption);
    previewer->toggle = &previewButton->gameObject();
    s.previewButton = previewButton;
    engine::Handle<ConstructionPreview> previewHandle(previewer);
    engine::Handle<ui::Button> previewButtonHandle(previewButton);
    // The caption names what the next click will do, so it is set from active() after Toggle has
    // run. With the preview on, the button offers to leave it.
    previewButton->onClick.Add([previewHandle, previewButtonHandle] {
        ConstructionPreview* p = previewHandle.Get();
        if (p == nullptr) return;
        p->Toggle();
        if (ui::Button* b = previewButtonHandle.Get())
            if (auto* caption = b->gameObject().GetComponentInChildren<ui::Label>())
                caption->text =
                    p->active() ? ConstructionPreview::kLeaveCaption : ConstructionPreview::kEnterCaption;
    });

    feedback->uploading = s.uploading;
    feedback->publishButton = s.publishButton;

    // This wiring comes last because its sources are filled along the way: contentDisplay and
    // slideShow by BuildElement, slideDisplays by the slot loop. Assigned earlier, they would
    // still be empty.
    imageManager->targetContainer = s.targetDisplay;
    imageManager->contentContainer = s.contentDisplay;
    imageManager->nameText = s.nameLabel;
    imageManager->nameInput = s.nameInput;
    imageManager->errorText = s.statusLine;
    imageManager->slideShowContent = s.slideShow;
    imageManager->slideDisplay = s.slideDisplays;
    return s;
}

// Returns a reference into the vector, which stays valid only while templates is not resized.
ElementTemplate& ConstructorScreen::Template(ElementKind kind) {
    for (ElementTemplate& t : templates)
        if (t.kind == kind) return t;
    // Needs a filled list, so the method may be called only on a screen that came from Build.
    return templates.front();  // every kind has a template
}

namespace {

// Shared by elements and the video. The result is null once the object has been deleted; nothing
// is rebuilt in that case.
engine::SceneObject* Show(ElementTemplate& t) {
    engine::SceneObject* o = t.object.Get();
    if (o == nullptr) return nullptr;
    // Must be read before SetActive, which would make every placing look like a repeat.
    const bool first = !o->activeSelf();
    o->SetActive(true);
    // Later siblings are drawn over earlier ones. This also runs for an element already placed, so
    // placing it again brings it to the front.
    o->SetAsLastSibling();
    if (first) {
        // Only the first placing changes the selection here; a repeat leaves the current one as it
        // is.
        if (editor::DragHandler* drag = t.drag.Get()) editor::DragHandler::lastSelectedItem = drag;
        // A slideshow becomes the current one at its set-up, without the switch that shows the marker.
        if (t.kind == ElementKind::Slideshow && t.highlight) t.highlight->SetActive(true);
    }
    return o;
}

}  // namespace

engine::SceneObject* ConstructorScreen::PlaceElement(ElementKind kind) { return Show(Template(kind)); }

engine::SceneObject* ConstructorScreen::PlaceVideo() { return Show(video); }

}  // namespace arcon::layouts
