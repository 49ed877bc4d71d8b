#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/task.h"
#include "publish/publish_connection.h"
#include "server/target_id.h"
#include "vws/create_target_body.h"
#include "vws/vws_records.h"

namespace arcon::graphics {
class Texture;
}

namespace arcon::publish {

// The second-generation upload: creates a test cloud target from a picture with empty metadata, keeps the
// id the service gives it and deletes that target on request; also two probes of the content server, one
// fetching a target record's picture, one creating a target record from a picture sent as Base64 text.
// It writes nothing to the status line.
class NewCloudUploading : public engine::Component, public PublishConnection {
public:
    // The create-target body, without an active flag, and its answer: the tool's records.
    using PostNewTrackableRequest = vws::CreateTargetBody;
    using VuforiaAnswerForm = vws::VtUploadResultCode;
    // A content server target record reduced to its picture (Base64 of the file bytes).
    struct testimage {
        std::string image;

        template <typename V>
        void VisitFields(V& v) {
            v("image", image);
        }
    };
    using targetId = server::targetId;

    static constexpr const char* kTestTargetName = "testTarget123123332324";
    static constexpr int32_t kProbeTargetRecord = 111;

    // The picture the create request uploads; set by the layout.
    std::shared_ptr<graphics::Texture> texture;
    // The cloud id of the last target created here; the one CallDeleteTarget deletes.
    std::string target_id;
    // The probe picture: sent by the target-add probe, replaced by the image probe.
    std::shared_ptr<graphics::Texture> footexture;

    void CallPostTarget();
    void CallDeleteTarget();
    engine::Task PostNewTarget();
    engine::Task DeleteTarget(std::string targetId);
    // Starts the image probe.
    void TestImage();
    engine::Task GetServerImageTest();
    // Starts the target-add probe (for a control).
    void CallServerTest();
    engine::Task ServerTest();

    static Result<targetId> CreateFromJSON(std::string_view jsonString) {
        return targetId::CreateFromJSON(jsonString);
    }

private:
    // The stages of PostNewTarget. The readable copy of `texture` as JPEG bytes; not reduced.
    Result<std::string> EncodePicture() const;
    // Sends the signed create request for the test target with these picture bytes; the answer.
    engine::TaskOf<Result<VuforiaAnswerForm>> CreateTestTarget(std::string date, std::string jpeg);
};

}  // namespace arcon::publish
