#include "app/studio_constructor.h"

#include <utility>

#include "app/studio_screen.h"
#include "layouts/construction_writer.h"
#include "layouts/screen_parts.h"
#include "platform/engine/engine.h"
#include "platform/graphics/image_conversion.h"

namespace arcon::app {

namespace {

constexpr float kRowY = -920;
constexpr float kRowHeight = 56;

// Every picture of the construction decodes: the load replaces the screen, so a picture it would trip
// over is found before anything changes.
Result<void> CheckPictures(const layouts::Construction& c) {
    auto check = [](const std::filesystem::path& p, const std::string& field) -> Result<void> {
        graphics::PictureFileOptions options;
        options.mips = graphics::MipChain::No;
        auto loaded = graphics::LoadPictureFile(p, options);
        if (!loaded)
            return Fail(ErrorCode::Invalid, field + ": '" + p.string() + "' cannot be loaded as a picture (" +
                                                loaded.error().message + ")");
        return {};
    };
    if (auto r = check(c.targetPicture, "target.picture"); !r) return r;
    if (c.singlePicture)
        if (auto r = check(*c.singlePicture, "singlePicture"); !r) return r;
    for (size_t i = 0; i < c.slides.size(); ++i)
        if (auto r = check(c.slides[i], "slides[" + std::to_string(i) + "]"); !r) return r;
    return {};
}

}  // namespace

void StudioConstructor::Start(engine::SceneObject& canvas, publish::PublishSettings settings) {
    canvas_ = &canvas;
    settings_ = std::move(settings);
    opener_ = gameObject().AddComponent<layouts::ConstructionOpener>();
    Build(std::string(kDefaultFile));
}

bool StudioConstructor::opening() const { return opener_ && opener_->busy(); }

void StudioConstructor::Build(const std::string& fileText) {
    screen_ = BuildStudioScreen(*canvas_, settings_);
    engine::SceneObject* root = screen_.root.Get();
    ui::InputField* file =
        layouts::AddInput(*root, "ConstructionFile", {-190, kRowY}, {680, kRowHeight}, "Файл конструкции");
    file->SetTextWithoutNotify(fileText);
    fileInput_ = file;

    engine::Handle<StudioConstructor> self(this);
    auto button = [&](std::string name, float x, float width, std::string caption) {
        ui::Button* b =
            layouts::AddButton(*root, std::move(name), {x, kRowY}, {width, kRowHeight}, std::move(caption));
        b->gameObject().GetComponent<ui::Image>()->color = {0.62f, 0.76f, 0.95f, 1};
        if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>()) {
            label->fontSize = 26;
            label->alignment = ui::TextAlignment::MiddleCenter;
        }
        return b;
    };
    button("OpenFile", 245, 170, "Открыть")->onClick.Add([self] {
        if (self) self->Open(self->TypedFile());
    });
    button("SaveFile", 435, 190, "Сохранить")->onClick.Add([self] {
        if (self) self->Save(self->TypedFile());
    });
}

std::string StudioConstructor::TypedFile() const {
    const ui::InputField* file = fileInput_.Get();
    return file == nullptr ? std::string() : file->text();
}

void StudioConstructor::ShowStatus(const std::string& text) {
    if (ui::Label* status = screen_.statusLine.Get()) status->text = text;
}

std::string StudioConstructor::Open(const std::filesystem::path& file) {
    std::string status;
    if (opening()) {
        status = "Подождите: конструкция ещё открывается";
    } else if (screen_.uploading && screen_.uploading->publishing()) {
        // Opening replaces the screen, and with it the publish under way.
        status = "Подождите: идёт публикация";
    } else if (file.empty()) {
        status = "Укажите файл конструкции";
    } else if (auto c = layouts::LoadConstruction(file); !c) {
        status = "Не открыто: " + c.error().message;
    } else if (auto pictures = CheckPictures(*c); !pictures) {
        status = "Не открыто: " + pictures.error().message;
    } else {
        // The old screen goes at the end of this frame; the new one loads over the next frames.
        if (engine::SceneObject* root = screen_.root.Get())
            engine().Destroy(root->parent() != nullptr ? root->parent() : root);
        Build(file.string());
        status = "Открывается: " + file.string();
        engine::Handle<StudioConstructor> self(this);
        const std::string shown = file.string();
        opener_->Open(screen_, std::move(*c), [self, shown](Result<void> r) {
            if (!self) return;
            self->ShowStatus(r ? "Открыто: " + shown : "Открыто не полностью: " + r.error().message);
        });
    }
    ShowStatus(status);
    return status;
}

std::string StudioConstructor::Save(const std::filesystem::path& file) {
    std::string status;
    if (opening()) {
        status = "Подождите: конструкция ещё открывается";
    } else if (file.empty()) {
        status = "Укажите файл конструкции";
    } else if (auto c = layouts::CaptureConstruction(screen_); !c) {
        status = "Не сохранено: " + c.error().message;
    } else if (auto saved = layouts::SaveConstruction(*c, file); !saved) {
        status = "Не сохранено: " + saved.error().message;
    } else {
        status = "Сохранено: " + file.string();
    }
    ShowStatus(status);
    return status;
}

}  // namespace arcon::app
