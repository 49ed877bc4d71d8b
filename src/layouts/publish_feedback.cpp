/*
 * Turns the texts a publish writes to the status line into a progress bar, and its last text into
 * a result or a sentence of advice. The listener added in Setup hands texts to PublishStages, and
 * a recognised stage is drawn at once through Show and ShowBar. Update polls the uploader to lock
 * the publish control and to notice the end. Both paths set running_ and Finish clears it, so an
 * ended publish is reported once. Matching rests on the wording of the texts, so a status text
 * changed at its source must be changed here too.
 */
#include "layouts/publish_feedback.h"

#include <algorithm>

#include <fmt/core.h>

#include "media/image_manager.h"
#include "platform/engine/engine.h"
#include "publish/status_line.h"

namespace arcon::layouts {

namespace {

using publish::CloudUpLoading;

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void PublishStages::Begin(int uploads) {
    // A negative count becomes 0, which keeps total() at 4 or more, the number of stages that are
    // not uploads.
    uploads_ = std::max(uploads, 0);
    uploaded_ = 0;
}

std::optional<PublishStage> PublishStages::See(std::string_view text) {
    const int n = total();
    if (text == "Сжатие изображения...") return PublishStage{1, n, "сжатие картинки цели"};
    if (text == "Соединение с сервером") return PublishStage{2, n, "вход на сервер контента"};
    if (text == "Добавление целевого изображения на сервер")
        return PublishStage{3, n, "запись цели на сервере контента"};
    // Each picture upload sets this text once, among the others of its request.
    if (text == "Добавление контента на сервер1") {
        // With 2 uploads announced the total is 6: the uploads are stages 4 and 5, and the cloud
        // target is 6. If more uploads arrive than announced, the number stops at n - 1 so that
        // the last stage stays free, and the count after "из" grows with them, so it is never
        // below the current picture.
        ++uploaded_;
        const int of = std::max(uploads_, uploaded_);
        return PublishStage{std::min(3 + uploaded_, n - 1), n,
                            fmt::format("загрузка картинки {} из {}", uploaded_, of)};
    }
    if (text == "Добавление контента на сервер вуфории") return PublishStage{n, n, "создание облачной цели"};
    return std::nullopt;
}

std::string FailureSentence(std::string_view text) {
    if (text.empty() || text == CloudUpLoading::kSuccess) return {};
    if (text == CloudUpLoading::kNoTargetPicture)
        return "Публиковать нечего: сначала выберите картинку цели кнопкой «Цель».";
    // A step's text still standing when the publish has ended means that it stopped in that step,
    // so the advice is about what that step depends on.
    if (StartsWith(text, "Сжатие изображения"))
        return "Картинку цели не удалось подготовить: проверьте, что файл картинки цел и открывается.";
    if (text == "Соединение с сервером")
        return "Сервер контента не ответил или не принял вход: проверьте его адрес (ARCON_CONTENT_URL), "
               "логин "
               "и пароль (ARCON_CONTENT_LOGIN, ARCON_CONTENT_PASSWORD) и подключение к сети.";
    if (StartsWith(text, CloudUpLoading::kServerError))
        return "Сервер контента отказал в записи: проверьте, что он работает и что у логина есть права на "
               "добавление целей.";
    if (StartsWith(text, "Добавление"))
        return "Публикация прервалась на этом шаге: ответ сервера не прочитан. Проверьте, что сервер "
               "контента "
               "работает, и повторите.";
    if (text == CloudUpLoading::kImageTooLarge)
        return "VWS не принял картинку цели: она слишком большая. Возьмите картинку поменьше.";
    if (text == CloudUpLoading::kVwsAnswerUnreadable)
        return "Ответ VWS не прочитан, и неизвестно, создана ли цель: проверьте список целей в инструменте "
               "VWS, "
               "прежде чем публиковать снова.";
    // The error names may stand anywhere in the text, so they are searched for. These searches
    // must come before the test for a leading digit, whose general sentence would otherwise hide
    // the precise one for a text that begins with a number.
    if (text.find("TargetNameExist") != std::string_view::npos)
        return "Цель с таким названием уже есть в базе VWS: введите другое название цели.";
    if (text.find("AuthenticationFailure") != std::string_view::npos ||
        text.find("RequestTimeTooSkewed") != std::string_view::npos)
        return text.find("Skewed") != std::string_view::npos
                   ? "VWS отклонил запрос из-за времени: проверьте часы этого компьютера."
                   : "VWS не принял ключи: проверьте ключи доступа (ARCON_VWS_ACCESS_KEY, "
                     "ARCON_VWS_SECRET_KEY).";
    if (text.find("BadImage") != std::string_view::npos)
        return "VWS не принял картинку цели: возьмите другую картинку (PNG или JPEG).";
    if (text.find("ProjectInactive") != std::string_view::npos ||
        text.find("TargetQuotaReached") != std::string_view::npos)
        return "База VWS не принимает новые цели: проверьте её состояние и лимит целей в кабинете VWS.";
    if (!text.empty() && text.front() >= '1' && text.front() <= '9')
        return "VWS отказал в создании цели: проверьте адрес VWS (ARCON_VWS_URL), ключи и название цели.";
    return "Сервер VWS не ответил: проверьте его адрес (ARCON_VWS_URL) и подключение к сети.";
}

void PublishFeedback::Setup() {
    // The listener captures a handle, not this, so a text arriving after the component is gone
    // finds null and is ignored.
    engine::Handle<PublishFeedback> self(this);
    listener_ = publish::StatusLine::listeners().Add([self](const std::string& text) {
        PublishFeedback* f = self.Get();
        if (f == nullptr) return;
        // This text opens a publish: the counters restart before See reads them, and the previous
        // result and copy control are cleared away. The target's name is taken now, so that
        // editing the field during the upload does not change the name in the result.
        if (text == "Сжатие изображения...") {
            f->stages_.Begin(f->CountUploads());
            f->running_ = true;
            if (ui::Label* result = f->resultLabel.Get()) result->text.clear();
            if (ui::Button* copy = f->copyButton.Get()) {
                copy->gameObject().SetActive(false);
                if (auto* caption = copy->gameObject().GetComponentInChildren<ui::Label>())
                    caption->text = kCopyId;
            }
            const media::ImageManager* manager = media::ImageManager::instance.Get();
            f->targetName_ = manager && manager->nameText ? manager->nameText->text : std::string();
        }
        if (auto stage = f->stages_.See(text)) f->Show(*stage);
    });
    listening_ = true;
    if (engine::SceneObject* b = bar.Get()) b->SetActive(false);
    if (ui::Button* copy = copyButton.Get()) copy->gameObject().SetActive(false);
}

void PublishFeedback::OnDestroyed() {
    // listening_ tells whether Setup has registered; the id alone does not, as it is 0 before
    // that.
    if (listening_) publish::StatusLine::listeners().Remove(listener_);
    listening_ = false;
}

int PublishFeedback::CountUploads() const {
    const media::ImageManager* manager = media::ImageManager::instance.Get();
    if (manager == nullptr) return 0;
    int n = static_cast<int>(manager->savedSlideShowContentImage.size());
    // The single picture counts only while the scene has an object tagged "single". Three slides
    // and such a picture make 4 uploads, hence 8 stages.
    if (manager->savedContentImage != nullptr && engine().FindWithTag("single") != nullptr) ++n;
    return n;
}

void PublishFeedback::Show(const PublishStage& stage) {
    ShowBar(stage.total > 0 ? static_cast<float>(stage.number) / static_cast<float>(stage.total) : 0,
            fmt::format("Шаг {} из {}: {}", stage.number, stage.total, stage.name));
}

void PublishFeedback::ShowBar(float part, const std::string& text) {
    if (engine::SceneObject* b = bar.Get(); b != nullptr && !b->activeSelf()) b->SetActive(true);
    if (engine::SceneObject* fill = barFill.Get()) {
        auto& t = fill->transform();
        t.anchorMin = {0, 0};
        // The fill's width comes from its anchors alone: stage 2 of 8 puts the right anchor at
        // 0.25, and the zero size adds nothing, so the bar follows its parent's width.
        t.anchorMax = {std::clamp(part, 0.0f, 1.0f), 1};
        t.sizeDelta = {0, 0};
        t.anchoredPosition = {0, 0};
        t.pivot = {0, 0.5f};
    }
    if (ui::Label* l = stageLabel.Get()) l->text = text;
}

void PublishFeedback::Update() {
    const CloudUpLoading* up = uploading.Get();
    const bool publishing = up != nullptr && up->publishing();
    if (ui::Button* b = publishButton.Get()) b->interactable = !publishing;
    // Set here as well as in the listener: a publish that ends before its first stage text still
    // reaches Finish, and so does one that starts and ends between two updates, through the
    // listener.
    if (publishing) running_ = true;
    // Before the first stage: the name check's refresh of a large database, fetched summary by summary.
    if (const auto& check = up != nullptr ? up->nameCheckProgress() : std::nullopt; publishing && check)
        ShowBar(static_cast<float>(check->done) / static_cast<float>(std::max<size_t>(check->total, 1)),
                fmt::format("Проверка имени цели: {} из {}", check->done, check->total));
    if (!publishing && running_) Finish();
}

void PublishFeedback::Finish() {
    // Cleared first, so that the next Update does not finish the same publish again.
    running_ = false;
    if (engine::SceneObject* b = bar.Get()) b->SetActive(false);
    const std::string status = publish::StatusLine::Current();
    const CloudUpLoading* up = uploading.Get();
    ui::Label* result = resultLabel.Get();
    // Success needs the uploader too, since the new id is read from it. An empty id still gives
    // the success line, without the id and with the copy control hidden.
    if (status == CloudUpLoading::kSuccess && up != nullptr) {
        targetId_ = up->createdTargetId;
        if (result != nullptr)
            result->text = targetId_.empty()
                               ? fmt::format("Цель «{}» создана", targetName_)
                               : fmt::format("Цель «{}» создана, id {}", targetName_, targetId_);
        if (ui::Button* copy = copyButton.Get())
            copy->gameObject().SetActive(!targetId_.empty() && copyToClipboard != nullptr);
        return;
    }
    if (result != nullptr) result->text = FailureSentence(status);
}

void PublishFeedback::CopyId() {
    if (targetId_.empty() || !copyToClipboard) return;
    // The caption changed below stays until the next publish opens, when the listener puts kCopyId
    // back.
    copyToClipboard(targetId_);
    if (ui::Button* copy = copyButton.Get())
        if (auto* caption = copy->gameObject().GetComponentInChildren<ui::Label>()) caption->text = kCopied;
}

}  // namespace arcon::layouts
