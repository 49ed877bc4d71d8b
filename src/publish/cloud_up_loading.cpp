#include "publish/cloud_up_loading.h"

#include <utility>

#include "content/content_constructor.h"
#include "media/image_manager.h"
#include "media/new_image_manager.h"
#include "media/readable_copy.h"
#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "publish/publish_requests.h"
#include "publish/status_line.h"
#include "server/content_server_requests.h"

namespace arcon::publish {

namespace {

using engine::DebugLog;

constexpr const char* kPngType = "image/png";

// The readable RGB copy of a picture as PNG bytes; the observer hears the copy's steps.
Result<std::string> PngOfCopy(const graphics::Texture& picture, const media::ReadableCopyObserver& observer) {
    std::shared_ptr<graphics::Texture> copy = media::ReadableCopy(picture, observer);
    auto png = graphics::EncodeToPNG(*copy);
    if (!png) return std::unexpected(std::move(png.error()));
    return std::string(png->begin(), png->end());
}

// The id of a content server answer, when it is one JSON object with an integer id.
std::optional<int32_t> AnswerId(const net::HttpExchange& exchange) {
    auto parsed = json::Parse(exchange.text());
    if (!parsed || !parsed->IsObject()) return std::nullopt;
    const json::Value* id = parsed->Find("id");
    if (id == nullptr || !id->IsInt()) return std::nullopt;
    auto read = CloudUpLoading::CreateFromJSON(exchange.text());
    if (!read) return std::nullopt;
    return read->id;
}

// The id of the record a content server request added, or none after its error text is shown.
std::optional<int32_t> AddedId(const net::HttpExchange& exchange) {
    std::optional<int32_t> id = exchange.HasError() ? std::nullopt : AnswerId(exchange);
    if (!id) StatusLine::Set(CloudUpLoading::ServerErrorText(exchange));
    return id;
}

}  // namespace

void CloudUpLoading::CallPostTarget() {
    // Two pipelines would write one package and one status line at once.
    if (publishing_) {
        DebugLog::Log("Publish already running");
        return;
    }
    StartTask(PostNewTarget());
}

std::string CloudUpLoading::PackageJson() {
    return json::WriteAscii(content::ContentConstructor::contentPackage);
}

std::string CloudUpLoading::VwsErrorText(const net::HttpExchange& exchange) {
    if (exchange.networkError()) return exchange.error();
    std::string resultCode;
    if (auto parsed = json::Parse(exchange.text()); parsed && parsed->IsObject()) {
        if (const json::Value* code = parsed->Find("result_code"); code != nullptr && code->IsString())
            resultCode = code->AsString();
    }
    const long status = exchange.statusCode();
    if (status == 422 && (resultCode.empty() || resultCode == "ImageTooLarge")) return kImageTooLarge;
    if (!resultCode.empty()) return std::to_string(status) + " " + resultCode;
    return exchange.error();
}

bool CloudUpLoading::IsTargetCreated(std::string_view answer) {
    auto parsed = json::Parse(answer);
    if (!parsed || !parsed->IsObject()) return false;
    const json::Value* code = parsed->Find("result_code");
    const json::Value* id = parsed->Find("target_id");
    return code != nullptr && code->IsString() && code->AsString() == "TargetCreated" && id != nullptr &&
           id->IsString() && !id->AsString().empty();
}

std::string CloudUpLoading::ServerErrorText(const net::HttpExchange& exchange) {
    if (exchange.networkError()) return kServerError + exchange.error();
    return kServerError + std::to_string(exchange.statusCode());
}

engine::Task CloudUpLoading::PostNewTarget() {
    // Cleared however the task ends: at its end, or when the engine stops it.
    struct PublishingFlag {
        engine::Handle<CloudUpLoading> owner;
        ~PublishingFlag() {
            if (CloudUpLoading* o = owner.Get()) o->publishing_ = false;
        }
    };
    publishing_ = true;
    PublishingFlag flag{this};

    // 1. Preparation; the date is taken once, for the VWS request at the very end.
    DebugLog::Log("Trying TO Add");
    const std::string requestPath = "/targets";
    const std::string serviceURI = url + requestPath;
    const std::string contentType = "application/json";
    const std::string date = clock::Rfc1123Now();
    DebugLog::Log(date);

    engine::Handle<media::ImageManager> manager = media::ImageManager::instance;
    if (manager == nullptr || manager->savedTargetImage == nullptr) {
        DebugLog::Log("No target picture to publish");
        if (manager != nullptr) StatusLine::Set(kNoTargetPicture);
        co_return;
    }

    // 2. Target picture: reduced in place, then copied and encoded.
    StatusLine::Set("Сжатие изображения...");
    texture = manager->savedTargetImage;
    media::NewImageManager::ReducePictureSize(*texture);
    StatusLine::Set("Сжатие изображения1...");
    auto image = PngOfCopy(*texture, [](int step) {
        if (step == 1) StatusLine::Set("Сжатие изображения2...");
        if (step == 7) StatusLine::Set("Сжатие изображения3...");
        if (step == 8) StatusLine::Set("Сжатие изображения4...");
    });
    if (!image) {
        DebugLog::Log("Target picture encoding failed: " + image.error().message);
        co_return;
    }
    StatusLine::Set("Сжатие изображения5...");

    // 3. Single content picture, when a single-picture element is on screen; not reduced.
    std::optional<std::string> imageContent;
    if (engine().FindWithTag("single") != nullptr && manager->savedContentImage != nullptr) {
        texture1 = manager->savedContentImage;
        auto png = PngOfCopy(*texture1, {});
        if (!png) {
            DebugLog::Log("Content picture encoding failed: " + png.error().message);
            co_return;
        }
        imageContent = std::move(*png);
    }

    // 4. Sign-in.
    StatusLine::Set("Соединение с сервером");
    const std::string base = contentUrl_;
    int32_t ourId = 0;
    std::optional<std::string> cut;
    co_await PublishRequests::SignIn(client(), base, contentLogin_, contentPassword_, cut);
    if (!cut) co_return;
    const std::string answerToken = std::move(*cut);

    // 5. Target record.
    StatusLine::Set("Добавление целевого изображения на сервер");
    const std::string targetName = manager && manager->nameText ? manager->nameText->text : std::string();
    server::TargetAddFields fields;
    fields.name = targetName;
    fields.target_id = targetName;
    fields.available_to = "2019-12-10";
    fields.city_id = 1;
    fields.size = 5;
    fields.image = server::FilePart{*image, "overlayimage.png", kPngType};
    fields.customer_id = 1;
    fields.token = answerToken;
    auto targetAdd = client().Send(server::ContentServerRequests::TargetAdd(base, std::move(fields)));
    co_await *targetAdd;
    DebugLog::Log("Adding Target errors: " + targetAdd->error());
    DebugLog::Log("Adding Target answer: " + targetAdd->text());
    // A publish without a target record would go on with id 0 and could still end on success.
    std::optional<int32_t> addedId = AddedId(*targetAdd);
    if (!addedId) co_return;
    ourId = *addedId;
    content::ContentConstructor::ContentPackage& package = content::ContentConstructor::contentPackage;
    package.target_id = ourId;

    // One target-file-add request, with its status texts.
    auto addFile = [this, &base, &answerToken,
                    ourId](std::string bytes) -> std::shared_ptr<net::HttpExchange> {
        StatusLine::Set("Добавление контента на сервер");
        StatusLine::Set("Добавление контента на сервер1");
        StatusLine::Set("Добавление контента на сервер12");
        server::FilePart file{std::move(bytes), "overlayimage1.png", kPngType};
        StatusLine::Set("Добавление контента на сервер13");
        net::Request request = server::ContentServerRequests::TargetFileAdd(base, ourId, &file, answerToken);
        StatusLine::Set("Добавление контента на сервер");
        return client().Send(std::move(request));
    };

    // 6. Single content picture; without one the single picture's id is the target record's.
    if (!imageContent) {
        package.singlePictureId = ourId;
    } else {
        auto fileAdd = addFile(std::move(*imageContent));
        co_await *fileAdd;
        DebugLog::Log("Adding File answer: " + fileAdd->text());
        std::optional<int32_t> fileId = AddedId(*fileAdd);
        if (!fileId) co_return;
        package.singlePictureId = *fileId;
    }

    // 7. Slideshow pictures, in list order, at full size. The list must not change during the walk.
    std::vector<int32_t> slideshowImagesId;
    const std::vector<std::shared_ptr<graphics::Texture>> slides = manager->savedSlideShowContentImage;
    for (size_t i = 0; i < slides.size(); ++i) {
        if (manager == nullptr || manager->savedSlideShowContentImage != slides) {
            DebugLog::Log("Slideshow pictures changed during the publish");
            co_return;
        }
        auto png = PngOfCopy(*slides[i], {});
        if (!png) {
            DebugLog::Log("Slide picture encoding failed: " + png.error().message);
            co_return;
        }
        auto fileAdd = addFile(std::move(*png));
        co_await *fileAdd;
        DebugLog::Log("Adding File answer: " + fileAdd->text());
        std::optional<int32_t> fileId = AddedId(*fileAdd);
        if (!fileId) co_return;
        slideshowImagesId.push_back(*fileId);
    }

    // 8. Package.
    StatusLine::Set("Сбор пакета метаданных");
    if (!slideshowImagesId.empty())
        package.slideShowIdList = std::make_shared<content::ContentConstructor::IdList>(slideshowImagesId);
    if (content::ContentConstructor* constructor = content::ContentConstructor::instance.Get())
        constructor->AssembleLinkContentPackage();
    else
        DebugLog::Log("No content constructor: the package keeps what it holds");
    // Written pure ASCII, so that Cyrillic texts and links survive whatever reads the bytes.
    const std::string packageJson = PackageJson();

    // 9. VWS request.
    DebugLog::Log(packageJson);
    StatusLine::Set("Добавление контента на сервер вуфории");
    PostNewTrackableRequest body;
    body.name = targetName;
    body.width = 1;
    StatusLine::Set("Добавление контента на сервер вуфории1");
    body.image = crypto::Base64Encode(*image);
    body.application_metadata = crypto::Base64Encode(packageJson);
    StatusLine::Set("Добавление контента на сервер вуфории");
    const std::string bodyText = json::WriteAscii(body);
    net::Request post = net::Request::Post(serviceURI, bodyText);
    post.SetHeader("content-type", contentType);
    auto created = client().Send(
        PublishRequests::SignedVwsRequest(std::move(post), {url, access_key, secret_key}, date));
    co_await *created;

    // 10. Outcome.
    if (!PublishRequests::LogVwsOutcome(*created)) {
        StatusLine::Set(VwsErrorText(*created));
        co_return;
    }
    if (!IsTargetCreated(created->text())) {
        DebugLog::Log("request answer unreadable");
        StatusLine::Set(kVwsAnswerUnreadable);
        co_return;
    }
    StatusLine::Set(kSuccess);
}

}  // namespace arcon::publish
