#include "publish/cloud_up_loading.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "base/try.h"
#include "content/content_constructor.h"
#include "media/image_manager.h"
#include "media/new_image_manager.h"
#include "media/readable_copy.h"
#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/background_job.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"
#include "platform/net/http_client.h"
#include "publish/publish_requests.h"
#include "publish/status_line.h"
#include "server/content_server_requests.h"
#include "vws/vws_client.h"
#include "vws/vws_records.h"

namespace arcon::publish {

namespace {

using engine::DebugLog;

constexpr const char* kPngType = "image/png";

// The readable RGB copy of a picture as PNG bytes; the observer hears the copy's steps.
Result<std::string> PngOfCopy(const graphics::Texture& picture, const media::ReadableCopyObserver& observer) {
    std::shared_ptr<graphics::Texture> copy = media::ReadableCopy(picture, observer);
    auto png = graphics::EncodeToPNG(*copy);
    // The copy goes before the bytes are copied once more into the string the requests take.
    copy.reset();
    if (!png) return std::unexpected(std::move(png.error()));
    return std::string(png->begin(), png->end());
}

// Status texts that picture work on a worker thread asks for, shown on the main thread in the order they
// were asked for: the status line and its listeners belong to the frames.
class StatusRelay {
public:
    void Post(std::string text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    void Flush() {
        std::vector<std::string> texts;
        {
            std::lock_guard lock(mutex_);
            texts.swap(texts_);
        }
        for (const std::string& text : texts) StatusLine::Set(text);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Runs picture work on a worker while the frames go on (the window keeps drawing), showing the status
// texts it posts as they come; its result.
template <typename T>
engine::TaskOf<T> OnWorker(std::shared_ptr<StatusRelay> relay, std::function<T()> work) {
    engine::BackgroundJob<T> job(std::move(work));
    while (!job.IsDone()) {
        relay->Flush();
        co_await engine::NextFrame{};
    }
    relay->Flush();
    co_return job.Take();
}

// The PNG of a picture's readable copy, made on a worker.
engine::TaskOf<Result<std::string>> EncodeOnWorker(std::shared_ptr<const graphics::Texture> picture) {
    std::function<Result<std::string>()> work = [picture] { return PngOfCopy(*picture, {}); };
    auto relay = std::make_shared<StatusRelay>();
    engine::TaskOf<Result<std::string>> worker = OnWorker<Result<std::string>>(relay, std::move(work));
    co_return co_await std::move(worker);
}

// What the target picture's work gives back: the reduced picture, when it was reduced, and its PNG.
struct EncodedTarget {
    std::shared_ptr<graphics::Texture> reduced;
    Result<std::string> png;
};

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

// The id of the record a content server request added; without one, its error text is shown.
Result<int32_t> AddedId(const net::HttpExchange& exchange) {
    if (!exchange.HasError()) {
        if (std::optional<int32_t> id = AnswerId(exchange)) return *id;
        StatusLine::Set(CloudUpLoading::kServerAnswerUnreadable);
        return Fail(ErrorCode::Invalid, "content server answer has no record id");
    }
    StatusLine::Set(CloudUpLoading::ServerErrorText(exchange));
    return Fail(ErrorCode::Http, "content server request failed");
}

// A failed encoding: the log line, the failure text, and the error that ends the publish.
std::unexpected<Error> EncodingFailed(std::string_view what, const Error& error) {
    DebugLog::Log(std::string(what) + " encoding failed: " + error.message);
    StatusLine::Set(CloudUpLoading::kEncodingFailed);
    return std::unexpected(error);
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
    createdTargetId.clear();

    Run run;
    // Each stage has written its own log line and status text when it fails.
    (void)co_await RunStages(run);
}

engine::TaskOf<Result<void>> CloudUpLoading::RunStages(Run& run) {
    // 1. Preparation; the date is taken once, for the VWS request at the very end.
    DebugLog::Log("Trying TO Add");
    run.date = clock::Rfc1123Now();
    DebugLog::Log(run.date);

    run.manager = media::ImageManager::instance;
    if (run.manager == nullptr || run.manager->savedTargetImage == nullptr) {
        DebugLog::Log("No target picture to publish");
        if (run.manager != nullptr) StatusLine::Set(kNoTargetPicture);
        co_return Fail(ErrorCode::Invalid, "no target picture");
    }

    // Before anything is sent: a name the database holds would end in 403 TargetNameExist only after
    // every picture was uploaded, leaving a content-server record without a cloud target.
    // Named first: g++ 12 destroys a temporary of a conditional inside a co_await expression twice.
    const std::string nameToCheck = run.manager->nameText ? run.manager->nameText->text : std::string();
    ARCON_CO_TRY_OK(co_await CheckTargetName(nameToCheck));

    // 2. and 3. The pictures.
    ARCON_CO_TRY(run.image, co_await EncodeTargetPicture(run));
    ARCON_CO_TRY(run.imageContent, co_await EncodeContentPicture(run));

    // 4. Sign-in.
    run.base = contentUrl_;
    ARCON_CO_TRY(run.token, co_await SignIn(run));

    // 5. Target record, under the name the name field holds now.
    run.targetName = run.manager && run.manager->nameText ? run.manager->nameText->text : std::string();
    ARCON_CO_TRY(run.ourId, co_await AddTargetRecord(run));
    content::ContentConstructor::contentPackage.target_id = run.ourId;

    // 6. Single content picture.
    ARCON_CO_TRY(content::ContentConstructor::contentPackage.singlePictureId,
                 co_await UploadSinglePicture(run));

    // 7. Slideshow pictures.
    ARCON_CO_TRY(const std::vector<int32_t> slideIds, co_await UploadSlides(run));

    // 8. Package.
    const std::string packageJson = AssemblePackage(slideIds);

    // 9. and 10. VWS request and outcome.
    co_return co_await CreateCloudTarget(run, packageJson);
}

engine::TaskOf<Result<void>> CloudUpLoading::CheckTargetName(std::string name) {
    vws::VwsClient vwsClient({url, access_key, secret_key});
    vwsClient.SetHttpClient(&client());
    auto index = std::make_shared<vws::TargetNameIndex>(
        vws::TargetNameIndex::Load(vws::TargetNameIndex::DefaultFile(), vwsClient.endpoint()));
    // The refresh sends blocking requests, a listing and then a summary for each id not yet known, which
    // takes a while against a large database: it runs on a thread of its own while this task waits frame
    // by frame, so the screen keeps drawing and shows how far it is.
    struct Counts {
        std::atomic<size_t> done{0};
        std::atomic<size_t> total{0};
    };
    auto counts = std::make_shared<Counts>();
    std::future<vws::VwsResult<void>> refresh =
        std::async(std::launch::async, [vwsClient, index, counts, after = nameIndexProgressAfter]() mutable {
            return index->Refresh(
                vwsClient,
                [counts](size_t done, size_t total) {
                    counts->total = total;
                    counts->done = done;
                },
                after);
        });
    size_t shown = 0;
    auto show = [&] {
        const size_t done = counts->done, total = counts->total;
        if (total == 0 || done == shown) return;
        shown = done;
        nameCheckProgress_ = NameCheckProgress{done, total};
        if (nameIndexProgress) nameIndexProgress(done, total);
    };
    while (refresh.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        show();
        co_await engine::NextFrame{};
    }
    show();
    nameCheckProgress_.reset();
    if (auto refreshed = refresh.get(); !refreshed) {
        const vws::VwsError& e = refreshed.error();
        DebugLog::Log("name check error: " + e.message);
        if (e.IsTransport() || e.resultCode.empty())
            StatusLine::Set(e.exchangeError.empty() ? e.message : e.exchangeError);
        else
            StatusLine::Set(std::to_string(e.httpStatus) + " " + e.resultCode);
        co_return std::unexpected<Error>(e);
    }
    if (auto taken = index->FindName(name)) {
        DebugLog::Log("That target name already exists pick another one!");
        StatusLine::Set(kNameTaken + name);
        co_return Fail(ErrorCode::Invalid, "the target name is taken");
    }
    co_return Result<void>{};
}

engine::TaskOf<Result<std::string>> CloudUpLoading::EncodeTargetPicture(Run& run) {
    StatusLine::Set("Сжатие изображения...");
    texture = run.manager->savedTargetImage;
    // The worker reduces a copy, since the window draws the shared picture meanwhile; the copy takes its
    // place once the work is done, as an in-place reduction would have left it.
    auto relay = std::make_shared<StatusRelay>();
    std::shared_ptr<const graphics::Texture> source = texture;
    // The work and its task are named: g++ 12 destroys a temporary of a co_await expression twice.
    std::function<EncodedTarget()> work = [source, relay] {
        EncodedTarget out;
        const graphics::Texture* picture = source.get();
        if (media::NewImageManager::AboveReductionLimit(source->rawDataSize())) {
            out.reduced = media::NewImageManager::ReducedCopy(*source);
            picture = out.reduced.get();
        }
        relay->Post("Сжатие изображения1...");
        out.png = PngOfCopy(*picture, [&relay](int step) {
            if (step == 1) relay->Post("Сжатие изображения2...");
            if (step == 7) relay->Post("Сжатие изображения3...");
            if (step == 8) relay->Post("Сжатие изображения4...");
        });
        return out;
    };
    engine::TaskOf<EncodedTarget> worker = OnWorker<EncodedTarget>(relay, std::move(work));
    EncodedTarget encoded = co_await std::move(worker);
    if (encoded.reduced && texture) *texture = std::move(*encoded.reduced);
    if (!encoded.png) co_return EncodingFailed("Target picture", encoded.png.error());
    StatusLine::Set("Сжатие изображения5...");
    co_return std::move(encoded.png);
}

engine::TaskOf<Result<std::optional<std::string>>> CloudUpLoading::EncodeContentPicture(Run& run) {
    if (engine().FindWithTag("single") == nullptr || run.manager->savedContentImage == nullptr)
        co_return std::optional<std::string>();
    texture1 = run.manager->savedContentImage;
    engine::TaskOf<Result<std::string>> worker = EncodeOnWorker(texture1);
    Result<std::string> png = co_await std::move(worker);
    if (!png) co_return EncodingFailed("Content picture", png.error());
    co_return std::optional<std::string>(std::move(*png));
}

engine::TaskOf<Result<std::string>> CloudUpLoading::SignIn(const Run& run) {
    StatusLine::Set("Соединение с сервером");
    // A failed sign-in ends the publish silently: "Соединение с сервером" stays on screen.
    co_return co_await PublishRequests::SignIn(client(), run.base, contentLogin_, contentPassword_);
}

engine::TaskOf<Result<int32_t>> CloudUpLoading::AddTargetRecord(const Run& run) {
    StatusLine::Set("Добавление целевого изображения на сервер");
    server::TargetAddFields fields;
    fields.name = run.targetName;
    fields.target_id = run.targetName;
    fields.available_to = "2019-12-10";
    fields.city_id = 1;
    fields.size = 5;
    fields.image = server::FilePart{run.image, "overlayimage.png", kPngType};
    fields.customer_id = 1;
    fields.token = run.token;
    auto targetAdd = client().Send(server::ContentServerRequests::TargetAdd(run.base, std::move(fields)));
    co_await *targetAdd;
    DebugLog::Log("Adding Target errors: " + targetAdd->error());
    DebugLog::Log("Adding Target answer: " + targetAdd->text());
    // A publish without a target record would go on with id 0 and could still end on success.
    co_return AddedId(*targetAdd);
}

engine::TaskOf<Result<int32_t>> CloudUpLoading::AddContentFile(const Run& run, std::string bytes) {
    StatusLine::Set("Добавление контента на сервер");
    StatusLine::Set("Добавление контента на сервер1");
    StatusLine::Set("Добавление контента на сервер12");
    server::FilePart file{std::move(bytes), "overlayimage1.png", kPngType};
    StatusLine::Set("Добавление контента на сервер13");
    net::Request request =
        server::ContentServerRequests::TargetFileAdd(run.base, run.ourId, &file, run.token);
    StatusLine::Set("Добавление контента на сервер");
    auto fileAdd = client().Send(std::move(request));
    co_await *fileAdd;
    DebugLog::Log("Adding File answer: " + fileAdd->text());
    co_return AddedId(*fileAdd);
}

engine::TaskOf<Result<int32_t>> CloudUpLoading::UploadSinglePicture(Run& run) {
    if (!run.imageContent) co_return run.ourId;
    std::string bytes = std::move(*run.imageContent);
    run.imageContent.reset();
    co_return co_await AddContentFile(run, std::move(bytes));
}

engine::TaskOf<Result<std::vector<int32_t>>> CloudUpLoading::UploadSlides(const Run& run) {
    // The list must not change during the walk.
    std::vector<int32_t> ids;
    if (run.manager == nullptr) {
        DebugLog::Log("The picture manager is gone: no slideshow pictures to upload");
        co_return Fail(ErrorCode::Invalid, "picture manager gone");
    }
    const std::vector<std::shared_ptr<graphics::Texture>> slides = run.manager->savedSlideShowContentImage;
    // The next slide is encoded on a worker while the one before it uploads; no text shows for an
    // encoding, so the texts keep their order.
    using Encoding = engine::BackgroundJob<Result<std::string>>;
    auto encode = [](const std::shared_ptr<const graphics::Texture>& picture) {
        return std::make_unique<Encoding>([picture] { return PngOfCopy(*picture, {}); });
    };
    std::unique_ptr<Encoding> next;
    for (size_t i = 0; i < slides.size(); ++i) {
        if (run.manager == nullptr || run.manager->savedSlideShowContentImage != slides) {
            DebugLog::Log("Slideshow pictures changed during the publish");
            StatusLine::Set(kSlidesChanged);
            co_return Fail(ErrorCode::Invalid, "slideshow pictures changed");
        }
        std::unique_ptr<Encoding> job = next ? std::move(next) : encode(slides[i]);
        while (!job->IsDone()) co_await engine::NextFrame{};
        Result<std::string> png = job->Take();
        job.reset();
        if (!png) co_return EncodingFailed("Slide picture", png.error());
        if (i + 1 < slides.size()) next = encode(slides[i + 1]);
        ARCON_CO_TRY(const int32_t id, co_await AddContentFile(run, std::move(*png)));
        ids.push_back(id);
    }
    co_return ids;
}

std::string CloudUpLoading::AssemblePackage(const std::vector<int32_t>& slideIds) {
    StatusLine::Set("Сбор пакета метаданных");
    content::ContentConstructor::ContentPackage& package = content::ContentConstructor::contentPackage;
    if (!slideIds.empty())
        package.slideShowIdList = std::make_shared<content::ContentConstructor::IdList>(slideIds);
    if (content::ContentConstructor* constructor = content::ContentConstructor::instance.Get())
        constructor->AssembleLinkContentPackage();
    else
        DebugLog::Log("No content constructor: the package keeps what it holds");
    // Written pure ASCII, so that Cyrillic texts and links survive whatever reads the bytes.
    return PackageJson();
}

engine::TaskOf<Result<void>> CloudUpLoading::CreateCloudTarget(const Run& run,
                                                               const std::string& packageJson) {
    const std::string requestPath = "/targets";
    const std::string serviceURI = url + requestPath;
    const std::string contentType = "application/json";

    DebugLog::Log(packageJson);
    StatusLine::Set("Добавление контента на сервер вуфории");
    PostNewTrackableRequest body;
    body.name = run.targetName;
    body.width = 1;
    StatusLine::Set("Добавление контента на сервер вуфории1");
    body.image = crypto::Base64Encode(run.image);
    body.application_metadata = crypto::Base64Encode(packageJson);
    StatusLine::Set("Добавление контента на сервер вуфории");
    const std::string bodyText = json::WriteAscii(body);
    net::Request post = net::Request::Post(serviceURI, bodyText);
    post.SetHeader("content-type", contentType);
    // A 429 is waited out and the request sent again, signed anew. The endpoint is named: g++ 12 destroys
    // a temporary of a co_await expression twice.
    const vws::VwsEndpoint endpoint{url, access_key, secret_key};
    auto created = co_await PublishRequests::SendVws(client(), std::move(post), endpoint, run.date);

    if (!PublishRequests::LogVwsOutcome(*created)) {
        StatusLine::Set(VwsErrorText(*created));
        co_return Fail(ErrorCode::Http, "create-target request failed");
    }
    if (!IsTargetCreated(created->text())) {
        DebugLog::Log("request answer unreadable");
        StatusLine::Set(kVwsAnswerUnreadable);
        co_return Fail(ErrorCode::Invalid, "create-target answer unreadable");
    }
    if (auto answer = json::Parse(created->text()); answer && answer->IsObject()) {
        if (const json::Value* id = answer->Find("target_id"); id != nullptr && id->IsString())
            createdTargetId = id->AsString();
    }
    StatusLine::Set(kSuccess);
    co_return Result<void>();
}

}  // namespace arcon::publish
