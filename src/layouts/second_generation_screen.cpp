#include "layouts/second_generation_screen.h"

#include <memory>

#include "layouts/screen_parts.h"
#include "platform/graphics/texture.h"

namespace arcon::layouts {

namespace {

// The probe picture until the image probe replaces it: a small colour ramp.
std::shared_ptr<graphics::Texture> ProbePicture() {
    constexpr int kSide = 64;
    auto texture = std::make_shared<graphics::Texture>(kSide, kSide);
    std::vector<graphics::Color32> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[static_cast<size_t>(y * kSide + x)] = {static_cast<uint8_t>(x * 4),
                                                          static_cast<uint8_t>(y * 4), 128, 255};
    texture->SetPixels32(pixels);
    texture->Apply();
    return texture;
}

}  // namespace

SecondGenerationScreen SecondGenerationScreen::Build(engine::SceneObject& parent,
                                                     const publish::PublishSettings& settings) {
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

    s.statusLine = AddLabel(*root, "StatusLine", {0, 880}, {1000, 60});
    s.mainPanel = Place(*root, "MainPanel", {0, 0}, {1080, 1600});
    s.historyPanel = Place(*root, "HistoryPanel", {0, 0}, {1080, 1600});
    AddLabel(*s.historyPanel, "Title", {0, 700}, {800, 60}, "История");
    s.historyPanel->SetActive(false);
    auto* history = root->AddComponent<publish::DeceptionHistory>();
    history->history = s.historyPanel;
    history->panel = s.mainPanel;
    s.history = history;

    s.targetDisplay = AddImage(*s.mainPanel, "TargetDisplay", {0, 100}, {900, 900});
    imageManager->targetContainer = s.targetDisplay;
    imageManager->errorText = s.statusLine;
    s.newImageManager->errorText = AddLabel(*s.mainPanel, "VideoLink", {0, -420}, {900, 50});

    engine::Handle<media::ImageManager> manager(imageManager);
    s.pickTargetButton = AddButton(*s.mainPanel, "PickTarget", {-330, -560}, {300, 80}, "Выбрать цель");
    s.pickTargetButton->onClick.Add([manager] {
        if (manager) manager->GetTargetImage(true);
    });
    engine::Handle<publish::StagedUploadStatus> staged = s.stagedStatus;
    s.stagedStatusButton = AddButton(*s.mainPanel, "Upload", {0, -560}, {300, 80}, "Загрузить");
    s.stagedStatusButton->onClick.Add([staged] {
        if (staged) staged->Deception();
    });
    engine::Handle<publish::DeceptionHistory> historyHandle(history);
    s.historyButton = AddButton(*root, "History", {330, -560}, {300, 80}, "История");
    s.historyButton->onClick.Add([historyHandle] {
        if (historyHandle) historyHandle->Deception();
    });

    engine::Handle<publish::NewCloudUploading> up(uploading);
    s.createButton = AddButton(*s.mainPanel, "CreateTestTarget", {-330, -680}, {300, 80}, "Тест: создать");
    s.createButton->onClick.Add([up, manager] {
        if (!up) return;
        if (manager && manager->savedTargetImage) up->texture = manager->savedTargetImage;
        up->CallPostTarget();
    });
    s.deleteButton = AddButton(*s.mainPanel, "DeleteTestTarget", {0, -680}, {300, 80}, "Тест: удалить");
    s.deleteButton->onClick.Add([up] {
        if (up) up->CallDeleteTarget();
    });
    s.imageProbeButton = AddButton(*s.mainPanel, "ImageProbe", {-330, -800}, {300, 80}, "Проба: картинка");
    s.imageProbeButton->onClick.Add([up] {
        if (up) up->TestImage();
    });
    s.serverProbeButton = AddButton(*s.mainPanel, "ServerProbe", {0, -800}, {300, 80}, "Проба: цель");
    s.serverProbeButton->onClick.Add([up] {
        if (up) up->CallServerTest();
    });
    return s;
}

}  // namespace arcon::layouts
