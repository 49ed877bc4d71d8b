/*
 * Runs four separate test flows against two servers: creating and deleting a cloud target through
 * signed VWS requests, and fetching and adding a target record on the content server after a
 * sign-in. Each Call method, like TestImage, only starts a coroutine and returns, so results
 * arrive through the log and through shared fields. PostNewTarget stores the new id in target_id,
 * which CallDeleteTarget reads, so a delete needs a finished create or an id set beforehand.
 * GetServerImageTest and ServerTest share footexture: the first loads a picture into it, the
 * second uploads what it holds.
 */
#include "publish/new_cloud_uploading.h"

#include <optional>
#include <utility>

#include "content/content_constructor.h"
#include "media/readable_copy.h"
#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/net/http_client.h"
#include "publish/publish_requests.h"
#include "server/content_server_requests.h"
#include "vws/request_signer.h"

namespace arcon::publish {

namespace {

using engine::DebugLog;

// A failed encoding is logged here and comes back as an empty string, so callers see a size of 0
// rather than an error.
std::string PngText(const graphics::Texture& picture) {
    auto png = graphics::EncodeToPNG(picture);
    if (!png) {
        DebugLog::Log("Picture encoding failed: " + png.error().message);
        return {};
    }
    return std::string(png->begin(), png->end());
}

}  // namespace

void NewCloudUploading::CallPostTarget() { StartTask(PostNewTarget()); }

// target_id is copied into the coroutine's by-value parameter, so a create that finishes later
// does not change which target this delete addresses.
void NewCloudUploading::CallDeleteTarget() { StartTask(DeleteTarget(target_id)); }

void NewCloudUploading::TestImage() { StartTask(GetServerImageTest()); }

void NewCloudUploading::CallServerTest() { StartTask(ServerTest()); }

engine::Task NewCloudUploading::PostNewTarget() {
    DebugLog::Log("Trying To Add New Target");
    const std::string date = clock::Rfc1123Now();
    DebugLog::Log(date);

    Result<std::string> jpeg = EncodePicture();
    if (!jpeg) co_return;
    Result<VuforiaAnswerForm> answer = co_await CreateTestTarget(date, *jpeg);
    // Leaving here on a refused request or an unreadable answer keeps the previous target_id.
    if (!answer) co_return;
    DebugLog::Log("JSON: " + answer->result_code);
    DebugLog::Log("JSON: " + answer->target_id);
    target_id = answer->target_id;
}

// Encodes a readable copy of the picture as JPEG and logs its own failures, so PostNewTarget can
// stop without another message. A null texture gives ErrorCode::Invalid before anything is
// dereferenced.
Result<std::string> NewCloudUploading::EncodePicture() const {
    if (texture == nullptr) {
        DebugLog::Log("No picture to upload");
        return Fail(ErrorCode::Invalid, "no picture to upload");
    }
    auto jpeg = graphics::EncodeToJPG(*media::ReadableCopy(*texture), graphics::kDefaultJpegQuality);
    if (!jpeg) {
        DebugLog::Log("Picture encoding failed: " + jpeg.error().message);
        return std::unexpected(std::move(jpeg.error()));
    }
    return std::string(jpeg->begin(), jpeg->end());
}

// Both parameters are taken by value because the coroutine frame must own them while the request
// is suspended. A refused request becomes ErrorCode::Http; otherwise the result is whatever
// reading the answer as JSON gives, including a read error.
engine::TaskOf<Result<NewCloudUploading::VuforiaAnswerForm>> NewCloudUploading::CreateTestTarget(
    std::string date, std::string jpeg) {
    const std::string requestPath = "/targets";
    const std::string serviceURI = url + requestPath;
    const std::string contentType = "application/json";

    PostNewTrackableRequest body;
    body.name = kTestTargetName;
    body.width = 1;
    // JSON cannot carry raw JPEG bytes, so the picture travels as Base64 text: 3 bytes become 4
    // characters.
    body.image = crypto::Base64Encode(jpeg);
    body.application_metadata = crypto::Base64Encode(std::string_view());
    const std::string bodyText = json::WriteAscii(body);

    net::Request post = net::Request::Post(serviceURI, bodyText);
    post.SetHeader("content-type", contentType);
    // A 429 is waited out and the request sent again, signed anew. The endpoint is named: g++ 12 destroys
    // a temporary of a co_await expression twice.
    const vws::VwsEndpoint endpoint{url, access_key, secret_key};
    auto exchange = co_await PublishRequests::SendVws(client(), std::move(post), endpoint, date);

    if (!PublishRequests::LogVwsOutcome(*exchange))
        co_return Fail(ErrorCode::Http, "create-target request failed");
    co_return json::Read<VuforiaAnswerForm>(exchange->text());
}

// The id becomes the last part of the path: "abc" gives "/targets/abc" appended to url. The same
// date string is logged and handed to the signing.
engine::Task NewCloudUploading::DeleteTarget(std::string targetId) {
    DebugLog::Log("Trying Delete Target");
    const std::string requestPath = "/targets/" + targetId;
    const std::string address = url + requestPath;
    const std::string date = clock::Rfc1123Now();
    DebugLog::Log(date);

    // No host and no content-type header of its own; the string to sign keeps its empty content type.
    net::Request request = PublishRequests::SignedVwsRequest(
        net::Request::Delete(address, /*keepAnswer=*/true), {url, access_key, secret_key}, date,
        vws::VwsHeaderSet::DateAndAuthorization);
    auto exchange = client().Send(std::move(request));
    // The exchange stays in a named local because its error and text are read after the wait.
    co_await *exchange;

    if (exchange->HasError()) {
        DebugLog::Log("request error: " + exchange->error());
        co_return;
    }
    auto answer = json::Read<VuforiaAnswerForm>(exchange->text());
    if (!answer) co_return;
    DebugLog::Log("returned result" + answer->result_code);
    DebugLog::Log("returned data" + answer->transaction_id);
}

engine::Task NewCloudUploading::GetServerImageTest() {
    Result<std::string> token =
        co_await PublishRequests::SignIn(client(), contentUrl_, contentLogin_, contentPassword_);
    if (!token) co_return;

    auto targetGet =
        client().Send(server::ContentServerRequests::TargetGet(contentUrl_, kProbeTargetRecord, *token));
    // The error text is only logged; whether the flow goes on depends on the body reading as a
    // testimage record.
    co_await *targetGet;
    DebugLog::Log("Adding Target errors: " + targetGet->error());
    DebugLog::Log("Adding Target answer: " + targetGet->text());
    auto record = json::Read<testimage>(targetGet->text());
    if (!record) co_return;

    if (footexture == nullptr) footexture = std::make_shared<graphics::Texture>(2, 2);
    // This logs the PNG length of the picture held before the download replaces it, 2 by 2 pixels
    // on a first run.
    DebugLog::Log("foo length:" + std::to_string(PngText(*footexture).size()));
    auto bytes = crypto::Base64Decode(record->image);
    if (!bytes) {
        DebugLog::Log("The target picture is not Base64 text");
        co_return;
    }
    if (auto loaded = graphics::LoadImage(*footexture, *bytes); !loaded)
        DebugLog::Log("The target picture cannot be loaded: " + loaded.error().message);
}

engine::Task NewCloudUploading::ServerTest() {
    if (footexture == nullptr) footexture = std::make_shared<graphics::Texture>(2, 2);
    // The picture is encoded before the first suspension, so a change to footexture during the
    // sign-in does not reach this upload.
    const std::string pictureText = crypto::Base64Encode(PngText(*footexture));

    Result<std::string> token =
        co_await PublishRequests::SignIn(client(), contentUrl_, contentLogin_, contentPassword_);
    if (!token) co_return;

    server::TargetAddFields fields;
    fields.name = "bar";
    fields.target_id = "foo";
    fields.available_to = "2019-12-10";
    fields.city_id = 1;
    fields.size = 5;
    fields.image = pictureText;
    fields.customer_id = 1;
    fields.token = *token;
    auto targetAdd = client().Send(server::ContentServerRequests::TargetAdd(contentUrl_, std::move(fields)));
    co_await *targetAdd;
    DebugLog::Log("Adding Target errors: " + targetAdd->error());
    DebugLog::Log("Adding Target answer: " + targetAdd->text());
    auto id = CreateFromJSON(targetAdd->text());
    if (!id) co_return;
    // Only a readable id reaches the shared content package: an answer with id 42 sets its
    // target_id to 42, while an unreadable one leaves the package as it was.
    content::ContentConstructor::contentPackage.target_id = id->id;
    DebugLog::Log(std::to_string(id->id));
}

}  // namespace arcon::publish
