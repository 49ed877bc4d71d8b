#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/task.h"
#include "platform/net/http_exchange.h"
#include "publish/publish_connection.h"
#include "server/target_id.h"
#include "vws/create_target_body.h"

namespace arcon::graphics {
class Texture;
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
    // Whether a create-target answer reads as a JSON object with result_code TargetCreated and a target id.
    static bool IsTargetCreated(std::string_view answer);

    // The pictures of the running (or last) publish.
    std::shared_ptr<graphics::Texture> texture;
    std::shared_ptr<graphics::Texture> texture1;

    // Starts the publish and returns at once. Ignored, with a log line, while a publish is running.
    void CallPostTarget();
    // The publish itself.
    engine::Task PostNewTarget();
    bool publishing() const { return publishing_; }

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
    bool publishing_ = false;
};

}  // namespace arcon::publish
