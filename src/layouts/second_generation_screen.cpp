/*
 * Builds a screen for trying out target uploads and wires its controls to the managers behind
 * them. Build creates the managers first, then the panels and buttons, whose handlers hold handles
 * to those managers. The picked picture travels through the image manager: the test-target handler
 * hands it to the uploader, and the staged display's handler checks that it exists. StagedProgress
 * hears the staged texts through the shared status line, not from the component that writes them,
 * and turns them into a bar, a step line and a timed history. Cell and CaptionCell keep the
 * buttons and their captions on one grid.
 */
#include "layouts/second_generation_screen.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "layouts/empty_slot.h"
#include "layouts/screen_parts.h"
#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/graphics/texture.h"
#include "platform/ui/bind.h"
#include "publish/status_line.h"

namespace arcon::layouts {

namespace {

// The probe picture until the image probe replaces it: a small colour ramp.
std::shared_ptr<graphics::Texture> ProbePicture() {
    // With a side of 64 the largest channel value is 63 * 4 = 252, so the ramp fits a byte without
    // wrapping.
    constexpr int kSide = 64;
    auto texture = std::make_shared<graphics::Texture>(kSide, kSide);
    std::vector<graphics::Color32> pixels(size_t{kSide} * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = {
                static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 128, 255};
    texture->SetPixels32(pixels);
    texture->Apply();
    return texture;
}

// The texts of the staged status, in order, as it writes them to the status line.
constexpr std::array<std::string_view, 5> kStagedTexts{"Сжатие изображений", "Загрузка контента на сервер",
                                                       "Загрузка цели на сервер вуфории", "Ожидание ответа",
                                                       publish::StagedUploadStatus::kFinalTextPrefix};

int StagedStep(const std::string& text) {
    // Gives the step from 1 to 5, or 0 for a text that is not part of the staged status. Comparing
    // beginnings lets a text carry more after the known words, as the final one may; "Ожидание
    // ответа" gives 4.
    for (size_t i = 0; i < kStagedTexts.size(); ++i)
        if (text.starts_with(kStagedTexts[i])) return static_cast<int>(i) + 1;
    return 0;
}

// Follows the staged status on the status line: a bar and "Шаг n из 5" while it plays, "Готово" at its
// end, and every text it showed, with the seconds since its start, in the history panel's list.
class StagedProgress : public engine::Component {
public:
    engine::Handle<ui::Label> stepLabel;
    engine::Handle<ui::Image> bar;
    engine::Handle<ui::Label> historyList;
    // Texts are taken in only while this object is active in the scene.
    engine::Handle<engine::SceneObject> screen;
    // Width of the full bar; it must equal the width of the track behind it.
    float barWidth = 0;

    void Started() { startedAt_ = engine().time(); }

protected:
    void Setup() override {
        // A handle instead of this, so that a text sent after the component is gone is dropped.
        engine::Handle<StagedProgress> self(this);
        listener_ = publish::StatusLine::listeners().Add([self](const std::string& text) {
            if (self) self->Seen(text);
        });
    }
    void OnDestroyed() override {
        // 0 stands for no registration, the state before Setup.
        if (listener_ != 0) publish::StatusLine::listeners().Remove(listener_);
    }

private:
    void Seen(const std::string& text) {
        engine::SceneObject* shown = screen.Get();
        // The status line is shared, so texts can arrive that are not for this screen. Those that
        // come while it is hidden, and those that match no step, leave the bar and the history as
        // they are.
        if (shown == nullptr || !shown->activeInHierarchy()) return;
        const int step = StagedStep(text);
        if (step == 0) return;
        // The first step starts a new run: the clock returns to zero and the old lines go, so the
        // history holds the latest run alone.
        if (step == 1) {
            startedAt_ = engine().time();
            lines_.clear();
        }
        const double at = engine().time() - startedAt_;
        // Whole seconds, right-aligned in four places so that the texts line up: 7.2 is written as
        // three spaces and a 7.
        lines_.push_back(fmt::format("{:>4.0f} с   {}", at, text));
        if (ui::Label* list = historyList.Get()) {
            std::string all;
            for (const std::string& line : lines_) all += (all.empty() ? "" : "\n") + line;
            list->text = all;
        }
        const int total = static_cast<int>(kStagedTexts.size());
        if (ui::Label* l = stepLabel.Get())
            l->text = step == total ? "Готово: показ хода загрузки закончен"
                                    : fmt::format("Шаг {} из {}: {}", step, total, text);
        if (ui::Image* b = bar.Get()) {
            auto& t = b->gameObject().transform();
            // The fill is placed by its centre, so it must shift as it grows to keep its left edge
            // still. At step 2 of 5 with a width of 900 it is 360 wide and its centre is at -450 +
            // 180 = -270.
            t.sizeDelta.x = barWidth * static_cast<float>(step) / static_cast<float>(total);
            t.anchoredPosition.x = -barWidth / 2 + t.sizeDelta.x / 2;
        }
    }

    int listener_ = 0;
    double startedAt_ = 0;
    std::vector<std::string> lines_;
};

// The controls stand in three columns of one width over the screen's 1000-wide column, in rows one step
// apart; each control's caption hangs just under it.
constexpr float kColumnStep = 340;
// 20 less than the column step, which is the gap between columns; the three together span 2 * 340
// + 320 = 1000.
constexpr float kControlWidth = 320;
constexpr float kControlHeight = 72;
constexpr float kFirstRowY = -560;
// Leaves room for the caption: its lower edge is 36 + 4 + 60 = 100 below the control's centre, and
// the next control begins at 140 - 36 = 104. A taller control or caption needs a larger step.
constexpr float kRowStep = 140;
constexpr float kCaptionHeight = 60;
constexpr engine::Vector2 kControlSize{kControlWidth, kControlHeight};

engine::Vector2 Cell(int column, int row) {
    // Column 1 is the middle one and rows go downwards: Cell(2, 1) is at 340, -700.
    return {kColumnStep * static_cast<float>(column - 1), kFirstRowY - kRowStep * static_cast<float>(row)};
}

// The caption's place under the control in a cell.
engine::Vector2 CaptionCell(int column, int row) {
    // The caption's centre lies 36 + 4 + 30 = 70 below the control's, so CaptionCell(0, 0) is at
    // -340, -630.
    return Cell(column, row) - engine::Vector2{0, kControlHeight / 2 + 4 + kCaptionHeight / 2};
}

ui::Label* Caption(engine::SceneObject& parent, std::string name, engine::Vector2 at, std::string text) {
    ui::Label* l = AddLabel(parent, std::move(name), at, {kControlWidth, kCaptionHeight}, std::move(text));
    l->fontSize = 22;
    l->color = {0.30f, 0.32f, 0.38f, 1};
    // Text hangs from the top of its box, so a one-line caption stays as close to its control as a
    // longer one.
    l->alignment = ui::TextAlignment::UpperCenter;
    return l;
}

}  // namespace

SecondGenerationScreen SecondGenerationScreen::Build(engine::SceneObject& parent,
                                                     const publish::PublishSettings& settings) {
    // Comes before the controls, which need a dispatcher to receive clicks.
    EnsureEventSystem(parent.engine());
    SecondGenerationScreen s;
    engine::SceneObject* root = Place(parent, "SecondGenerationScreen", {0, 0}, {1080, 1920});
    s.root = root;

    engine::SceneObject* managers = root->CreateChild("Managers");
    s.constructor = managers->AddComponent<content::NewContentConstructor>();
    s.stagedStatus = managers->AddComponent<publish::StagedUploadStatus>();
    s.stagedStatus->constructor = s.constructor;
    s.newImageManager = managers->AddComponent<media::NewImageManager>();
    auto* imageManager = managers->AddComponent<media::ImageManager>();
    s.imageManager = imageManager;
    auto* uploading = managers->AddComponent<publish::NewCloudUploading>();
    uploading->Configure(settings);
    uploading->footexture = ProbePicture();
    s.uploading = uploading;

    // On the root and not in a panel, so it stays visible whichever panel is shown.
    s.statusLine = AddLabel(*root, "StatusLine", {0, 880}, {1000, 60});
    s.mainPanel = Place(*root, "MainPanel", {0, 0}, {1080, 1600});
    s.historyPanel = Place(*root, "HistoryPanel", {0, 0}, {1080, 1600});
    AddLabel(*s.historyPanel, "Title", {0, 700}, {800, 60}, "История");
    s.historyPanel->SetActive(false);
    // Sits on the root, outside both panels it is given, so hiding either one does not switch it
    // off.
    auto* history = root->AddComponent<publish::DeceptionHistory>();
    history->history = s.historyPanel;
    history->panel = s.mainPanel;
    s.history = history;

    s.targetDisplay = AddImage(*s.mainPanel, "TargetDisplay", {0, 100}, {900, 900});
    MakeEmptySlot(*s.targetDisplay, 4, 110);
    imageManager->targetContainer = s.targetDisplay;
    imageManager->errorText = s.statusLine;
    s.newImageManager->errorText = AddLabel(*s.mainPanel, "VideoLink", {0, -482}, {900, 40});

    // The handlers below keep handles and test them, since a click may come after a manager is
    // gone.
    engine::Handle<media::ImageManager> manager(imageManager);
    s.pickTargetButton = AddButton(*s.mainPanel, "PickTarget", Cell(0, 0), kControlSize, "Выбрать цель");
    s.pickTargetButton->onClick.Add(ui::Bind(manager, &media::ImageManager::GetTargetImage, true));
    engine::Handle<publish::StagedUploadStatus> staged = s.stagedStatus;
    s.stagedStatusButton = AddButton(*s.mainPanel, "Upload", Cell(1, 0), kControlSize, "Загрузить");

    // The staged status's progress, under the target picture.
    engine::SceneObject* track = Place(*s.mainPanel, "UploadProgress", {0, -390}, {900, 16});
    track->AddComponent<ui::Image>()->color = {0.78f, 0.81f, 0.86f, 1};
    // Starts at zero width on the track's left edge, the place StagedProgress would work out for
    // step 0. The track's 900, this -450 and barWidth below belong together and must change
    // together.
    ui::Image* fill = AddImage(*track, "Fill", {-450, 0}, {0, 16});
    fill->color = {0.30f, 0.62f, 0.40f, 1};
    ui::Label* step = AddLabel(*s.mainPanel, "UploadStep", {0, -432}, {900, 44});
    step->fontSize = 26;
    step->alignment = ui::TextAlignment::MiddleCenter;
    ui::Label* historyList =
        AddLabel(*s.historyPanel, "List", {0, 300}, {800, 600}, "Показ хода загрузки ещё не запускался.");
    historyList->fontSize = 28;
    auto* progress = root->AddComponent<StagedProgress>();
    progress->stepLabel = step;
    progress->bar = fill;
    progress->historyList = historyList;
    // The root and not the main panel, so that texts are still recorded while the history panel is
    // open.
    progress->screen = root;
    progress->barWidth = 900;
    engine::Handle<ui::Label> stepHandle(step);
    s.stagedStatusButton->onClick.Add([staged, manager, stepHandle] {
        if (!staged) return;
        // Without a target picture the staged status shows nothing; say what is missing.
        if ((!manager || manager->savedTargetImage == nullptr) && stepHandle)
            stepHandle->text = "Сначала выберите цель кнопкой «Выбрать цель»";
        // Runs with or without a target picture; the message above does not stop it.
        staged->Deception();
    });
    engine::Handle<publish::DeceptionHistory> historyHandle(history);
    // Placed on the root so that it can still be clicked when the main panel is hidden. Cell fits
    // here as well, because the root and the main panel share one centre.
    s.historyButton = AddButton(*root, "History", Cell(2, 0), kControlSize, "История");
    s.historyButton->onClick.Add(ui::Bind(historyHandle, &publish::DeceptionHistory::Deception));

    engine::Handle<publish::NewCloudUploading> up(uploading);
    s.createButton =
        AddButton(*s.mainPanel, "CreateTestTarget", Cell(0, 1), kControlSize, "Создать тестовую цель");
    s.createButton->onClick.Add([up, manager] {
        if (!up) return;
        // A picked target replaces the uploader's picture; with none picked, the uploader keeps
        // the texture it already has.
        if (manager && manager->savedTargetImage) up->texture = manager->savedTargetImage;
        up->CallPostTarget();
    });
    s.deleteButton =
        AddButton(*s.mainPanel, "DeleteTestTarget", Cell(1, 1), kControlSize, "Удалить тестовую цель");
    s.deleteButton->onClick.Add(ui::Bind(up, &publish::NewCloudUploading::CallDeleteTarget));
    s.imageProbeButton =
        AddButton(*s.mainPanel, "ImageProbe", Cell(0, 2), kControlSize, "Проверить картинку");
    s.imageProbeButton->onClick.Add(ui::Bind(up, &publish::NewCloudUploading::TestImage));
    s.serverProbeButton =
        AddButton(*s.mainPanel, "ServerProbe", Cell(1, 2), kControlSize, "Проверить сервер");
    s.serverProbeButton->onClick.Add(ui::Bind(up, &publish::NewCloudUploading::CallServerTest));

    // One caption size for the whole grid, the one at which the longest caption fits its control, so that
    // the controls read as one set.
    constexpr int kGridFontSize = 24;
    // Must follow the creation of all seven buttons, as it goes through their handles. It replaces
    // the 32 that AddButton works out for a height of 72.
    for (const engine::Handle<ui::Button>* b :
         {&s.pickTargetButton, &s.stagedStatusButton, &s.historyButton, &s.createButton, &s.deleteButton,
          &s.imageProbeButton, &s.serverProbeButton}) {
        if (auto* caption = (*b)->gameObject().GetComponentInChildren<ui::Label>())
            caption->fontSize = kGridFontSize;
    }

    // What each control does, under it.
    Caption(*s.mainPanel, "PickTargetCaption", CaptionCell(0, 0), "картинка, которую узнаёт камера");
    Caption(*s.mainPanel, "UploadCaption", CaptionCell(1, 0), "пробный показ хода, без отправки");
    // On the root like its button, so the two stay together when the main panel is hidden.
    Caption(*root, "HistoryCaption", CaptionCell(2, 0), "тексты пробного показа");
    Caption(*s.mainPanel, "CreateCaption", CaptionCell(0, 1), "загружает цель в VWS под тестовым именем");
    Caption(*s.mainPanel, "DeleteCaption", CaptionCell(1, 1), "удаляет созданную тестовую цель");
    Caption(*s.mainPanel, "ImageProbeCaption", CaptionCell(0, 2), "читает пробную запись с сервера контента");
    Caption(*s.mainPanel, "ServerProbeCaption", CaptionCell(1, 2),
            "отправляет пробную цель на сервер контента");
    return s;
}

}  // namespace arcon::layouts
