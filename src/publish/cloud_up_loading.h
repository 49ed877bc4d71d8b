#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"
#include "platform/net/http_exchange.h"
#include "publish/publish_connection.h"
#include "server/target_id.h"
#include "vws/create_target_body.h"
#include "vws/target_name_index.h"

namespace arcon::graphics {
class Texture;
}
namespace arcon::media {
class ImageManager;
}

namespace arcon::publish {

// The first-generation publish: reduces and encodes the target picture, signs in to the content server,
// creates the target record, uploads the single picture and the slides, fills the flat package with the
// ids, assembles the rest from the elements on screen, and creates the cloud target whose application
// metadata is the package. Every stage writes its text to the status line.
class CloudUpLoading : public engine::Component, public PublishConnection {
public:
    // The body of the create-target request, without an active flag.
    using PostNewTrackableRequest = vws::CreateTargetBody;
    using targetId = server::targetId;

    static constexpr const char* kSuccess = "Успех";
    static constexpr const char* kImageTooLarge = "Слишком большое изображение";
    static constexpr const char* kServerError = "Ошибка сервера: ";
    // Shown when the publish control is pressed before a target picture was picked.
    static constexpr const char* kNoTargetPicture = "Выберите целевое изображение";
    // A create-target answer without an error status that does not say the target was created (cut off
    // half-way, garbled): the target may not exist, so it is no success.
    static constexpr const char* kVwsAnswerUnreadable = "Ошибка сервера вуфории: ответ не прочитан";
    // A content server answer without an error status that holds no record id (not JSON, no integer id).
    static constexpr const char* kServerAnswerUnreadable = "Ошибка сервера: ответ не прочитан";
    // A picture that could not be encoded as PNG: nothing was sent for it.
    static constexpr const char* kEncodingFailed = "Ошибка сжатия изображения";
    // The slideshow pictures were picked anew while they were being uploaded.
    static constexpr const char* kSlidesChanged = "Слайды изменились во время публикации: опубликуйте снова";
    // The target name is one the VWS database holds already; checked before anything is uploaded.
    static constexpr const char* kNameTaken = "Имя цели уже занято: ";
    // Whether a create-target answer reads as a JSON object with result_code TargetCreated and a target id.
    static bool IsTargetCreated(std::string_view answer);

    // The VWS id of the target that the last successful publish created; empty until one succeeds, and
    // cleared when a publish starts.
    std::string createdTargetId;

    // The pictures of the running (or last) publish.
    std::shared_ptr<graphics::Texture> texture;
    std::shared_ptr<graphics::Texture> texture1;

    // Starts the publish and returns at once. Ignored, with a log line, while a publish is running.
    void CallPostTarget();
    // The publish itself.
    engine::Task PostNewTarget();
    bool publishing() const { return publishing_; }
    // Told n and N while the target name index fetches the names of targets it has not seen, once that
    // has taken nameIndexProgressAfter (the first check against a large database). Called on the engine's
    // thread, at most once a frame.
    vws::TargetNameIndex::Progress nameIndexProgress;
    std::chrono::milliseconds nameIndexProgressAfter = vws::TargetNameIndex::kProgressAfter;
    // How far the name check's refresh is, while it reports progress: n of N summaries fetched.
    struct NameCheckProgress {
        size_t done = 0;
        size_t total = 0;
    };
    const std::optional<NameCheckProgress>& nameCheckProgress() const { return nameCheckProgress_; }

    static Result<targetId> CreateFromJSON(std::string_view jsonString) {
        return targetId::CreateFromJSON(jsonString);
    }
    // The package as it goes out: pure ASCII JSON, so the bytes are the same in any encoding.
    static std::string PackageJson();
    // The status text for a refused create-target request: "Слишком большое изображение" for 422 with
    // ImageTooLarge or without a readable result code, the status and the result code otherwise, and the
    // transport's error text when there is no answer.
    static std::string VwsErrorText(const net::HttpExchange& exchange);
    // The status text for a failed content server request.
    static std::string ServerErrorText(const net::HttpExchange& exchange);

private:
    // What one publish keeps across its stages.
    struct Run {
        engine::Handle<media::ImageManager> manager;
        std::string date;                         // taken once at the start, for the VWS request at the end
        std::string base;                         // the content server address
        std::string targetName;                   // the target name text
        std::string image;                        // PNG bytes of the reduced target picture
        std::optional<std::string> imageContent;  // PNG bytes of the single content picture
        std::string token;                        // the content server token
        int32_t ourId = 0;                        // the target record's id
    };

    // The stages of PostNewTarget, in their order. A stage that fails has already written its log line
    // and, where the publish shows one, its status text; its error ends the publish.
    engine::TaskOf<Result<void>> RunStages(Run& run);
    // Refreshes the target name index in the data folder and refuses a name the database holds.
    engine::TaskOf<Result<void>> CheckTargetName(std::string name);
    // Reduces the shared target picture, then copies and encodes it as PNG; the picture work runs on a
    // worker while the frames go on.
    engine::TaskOf<Result<std::string>> EncodeTargetPicture(Run& run);
    // The PNG bytes of the single content picture when a single-picture element is on screen; not reduced.
    engine::TaskOf<Result<std::optional<std::string>>> EncodeContentPicture(Run& run);
    // Signs in to the content server; the token.
    engine::TaskOf<Result<std::string>> SignIn(const Run& run);
    // Creates the target record with the target picture; its id.
    engine::TaskOf<Result<int32_t>> AddTargetRecord(const Run& run);
    // Uploads one content file to the target record, with the upload's status texts; the file's id.
    engine::TaskOf<Result<int32_t>> AddContentFile(const Run& run, std::string bytes);
    // The single picture's id: its uploaded file's, or the target record's when there is none.
    engine::TaskOf<Result<int32_t>> UploadSinglePicture(Run& run);
    // Uploads the slideshow pictures in list order, at full size; their ids.
    engine::TaskOf<Result<std::vector<int32_t>>> UploadSlides(const Run& run);
    // Writes the ids into the flat package, assembles its links, and returns its ASCII JSON.
    std::string AssemblePackage(const std::vector<int32_t>& slideIds);
    // Creates the cloud target whose metadata is the package, and shows the outcome.
    engine::TaskOf<Result<void>> CreateCloudTarget(const Run& run, const std::string& packageJson);

    bool publishing_ = false;
    std::optional<NameCheckProgress> nameCheckProgress_;
};

}  // namespace arcon::publish
