/*
 * Runs the target operations against the service and keeps the local summary list in step with
 * them. Simple reads, deletes and updates go through VuforiaRequest and creations through
 * PostTarget; both meet in Exchange, which logs the outcome and records a failure. Deleting,
 * updating and uploading from a file then refresh the one entry through UpdateTargetInformation,
 * which, like the full listing, uses the client directly. The test upload runs as engine tasks
 * that hand the new id on through target_id_.
 */
#include "vws/vuforia_tools.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/ui/label.h"
#include "vws/json_post.h"
#include "vws/request_signer.h"
#include "vws/target_name_index.h"
#include "vws/target_update_body.h"
#include "vws/upload_date.h"

namespace arcon::vws {

engine::Handle<VuforiaTools> VuforiaTools::instance;

namespace {

using engine::DebugLog;
using std::chrono::milliseconds;

constexpr std::string_view kJson = "application/json";

// Keeps the code of a failed read and puts the path before its message, so the line a caller logs
// names the picture.
Result<std::string> ReadFileBase64(const fs::Path& path) {
    auto bytes = fs::ReadText(path);
    if (!bytes) return Fail(bytes.error().code, fmt::format("{}: {}", path.string(), bytes.error().message));
    return crypto::Base64Encode(*bytes);
}

}  // namespace

// The keys are copied out of vtc here. Requests are signed with the copies, so a later change to
// the keys in vtc alone does not reach them.
void VuforiaTools::Setup() {
    instance = this;
    access_key = vtc.accessKey;
    secret_key = vtc.secretKey;
}

// Each call brings the current address and keys into client_, so requests should start from here
// and not from the member itself.
VwsClient& VuforiaTools::client() {
    // The keys are public fields that the set-up fills and callers may change: read them at each use.
    client_.SetEndpoint(VwsEndpoint{url_, access_key, secret_key});
    return client_;
}

VwsResult<std::string> VuforiaTools::Exchange(net::Request request) {
    auto answer = client().Send(std::move(request));
    if (!answer) {
        DebugLog::Log("requestError: " + answer.error().exchangeError);
        // Written on failure only: a later success does not clear it. Refreshes and listings do
        // not pass through here, so their errors are logged or returned but never stored in this
        // field.
        lastError_ = answer.error();
        return answer;
    }
    DebugLog::Log(*answer);
    return answer;
}

std::string VuforiaTools::VuforiaRequest(std::string_view requestPath, std::string_view httpAction,
                                         std::string_view contentType, std::string_view requestBody,
                                         net::Request request) {
    // The request carries what is signed: its verb, its path below the address, this content type and
    // its body.
    (void)requestPath;
    (void)requestBody;
    request.SetHeader("content-type", std::string(contentType));
    auto answer = Exchange(std::move(request));
    if (!answer) return "fail";
    // The service's answer to a DELETE is replaced by a fixed word; its text is in the log by
    // then.
    if (httpAction == "DELETE") return "Deleted";
    return std::move(*answer);
}

// A verb other than DELETE builds a GET, so a further verb needs its own branch here. Content type
// and body are empty for both.
std::string VuforiaTools::SendSimple(std::string_view verb, const std::string& path) {
    std::string address = url_ + path;
    net::Request request = verb == "DELETE" ? net::Request::Delete(std::move(address), false)
                                            : net::Request::Get(std::move(address));
    return VuforiaRequest(path, verb, "", "", std::move(request));
}

std::string VuforiaTools::GetTargetSummary(std::string_view targetID) {
    return SendSimple("GET", "/summary/" + std::string(targetID));
}

std::string VuforiaTools::ReturnCharacterName(std::string_view targetID) {
    return SendSimple("GET", "/targets/" + std::string(targetID));
}

std::string VuforiaTools::CheckDuplicates(std::string_view targetID) {
    return SendSimple("GET", "/duplicates/" + std::string(targetID));
}

std::string VuforiaTools::GetAccountSummary() { return SendSimple("GET", "/summary"); }

std::string VuforiaTools::DeleteTarget(std::string_view targetID) {
    std::string result = SendSimple("DELETE", "/targets/" + std::string(targetID));
    // The refresh runs whether or not the delete succeeded: the entry goes if the service no
    // longer knows the target and is renewed if it still answers with a summary. The result was
    // taken before, so a failed refresh cannot change it.
    if (auto r = UpdateTargetInformation(targetID); !r) DebugLog::Log("refreshError: " + r.error().message);
    return result;
}

std::string VuforiaTools::UpdateTarget(std::string_view targetID,
                                       const std::optional<std::string>& targetName, float width,
                                       const std::optional<fs::Path>& imagePath, bool active,
                                       const std::optional<std::string>& metaData) {
    std::optional<std::string> image;
    if (imagePath) {
        auto base64 = ReadFileBase64(*imagePath);
        // An unreadable picture ends the update before anything is sent, so neither the target nor
        // its entry changes.
        if (!base64) {
            DebugLog::Log("imageError: " + base64.error().message);
            return "fail";
        }
        image = std::move(*base64);
    }
    std::string body = BuildTargetUpdateBody(targetName, width, image, active, metaData);
    // The body holds its own copy of the picture text by now; this one is released before the
    // blocking request.
    image.reset();
    std::string path = "/targets/" + std::string(targetID);
    // What is sent is the body inside the Put request; the separate body argument is not used by
    // VuforiaRequest.
    std::string result = VuforiaRequest(path, "PUT", kJson, body, net::Request::Put(url_ + path, body));
    if (auto r = UpdateTargetInformation(targetID); !r) DebugLog::Log("refreshError: " + r.error().message);
    return result;
}

std::string VuforiaTools::UpdateImageTarget(std::string_view targetID,
                                            const std::optional<std::string>& targetName, float width,
                                            const std::optional<fs::Path>& imagePath, bool active,
                                            const std::optional<std::string>& metaData) {
    return UpdateTarget(targetID, targetName, width, imagePath, active, metaData);
}

Result<bool> VuforiaTools::PostTarget(std::string_view targetName, float width, std::string imageBase64,
                                      bool active, std::string_view metaData, std::string& newId) {
    // ASCII escapes throughout, so the content MD5 over the text and the bytes sent agree.
    std::string body = json::WriteAscii(
        JsonPost(std::string(targetName), width, std::move(imageBase64), active, std::string(metaData)));
    auto answer = Exchange(client().Post("/targets", std::move(body)));
    // A refused request is read as "fail", which is no JSON: the reading error ends the upload.
    auto result = json::Read<VtUploadResultCode>(answer ? *answer : std::string("fail"));
    if (!result) return std::unexpected(std::move(result.error()));
    // The caller's id is set only once the answer has been read, so on an error it keeps its
    // earlier value.
    newId = std::move(result->target_id);
    return answer.has_value();
}

Result<bool> VuforiaTools::UploadTarget(std::string_view targetName, float width, const fs::Path& imagePath,
                                        bool active, std::string_view metaData) {
    auto base64 = ReadFileBase64(imagePath);
    if (!base64) return std::unexpected(std::move(base64.error()));
    std::string id;
    auto posted = PostTarget(targetName, width, std::move(*base64), active, metaData, id);
    if (!posted) return posted;
    lastUploadId_ = id;
    // An entry with nothing but the id goes in first, and the refresh finds it by that id and
    // fills it. If the refresh fails, the bare entry stays, so the new target is still listed; if
    // the service answers that it does not know the id, the entry is removed again.
    VtTargetSummary entry;
    entry.target_id = id;
    vtc.targetSummaryList.push_back(std::move(entry));
    // The target exists now, whatever its summary says; a refresh that fails is only logged.
    if (auto r = UpdateTargetInformation(id); !r) DebugLog::Log("refreshError: " + r.error().message);
    return posted;
}

Result<bool> VuforiaTools::UploadTarget(std::string_view targetName, float width,
                                        const graphics::Texture& picture, bool active,
                                        std::string_view metaData, std::string& upload_id) {
    DebugLog::Log(fmt::format("TextureResolution: {}x{}", picture.width(), picture.height()));
    // The encoder gets an RGBA32 copy without mip levels, whatever format the picture itself has.
    graphics::Texture copy(picture.width(), picture.height(), graphics::TextureFormat::RGBA32,
                           graphics::MipChain::No);
    std::vector<graphics::Color32> pixels = picture.GetPixels32();
    // A 640 by 480 picture must yield 307200 pixels; any other number counts as unreadable. The
    // casts come before the multiplication, so the product is not formed in int.
    if (pixels.size() != static_cast<size_t>(picture.width()) * static_cast<size_t>(picture.height()))
        return Fail(ErrorCode::Invalid, "the picture is not readable");
    copy.SetPixels32(pixels);
    // Releases the pixel buffer before the encoding, since the copy has been filled.
    pixels = {};
    DebugLog::Log(fmt::format("TextureResolution: {}x{}", copy.width(), copy.height()));
    auto jpeg = graphics::EncodeToJPG(copy);
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    // Logged in millions of bytes: 2,500,000 bytes appear as 2.5.
    DebugLog::Log(fmt::format("Size: {}", static_cast<double>(jpeg->size()) / 1'000'000.0));
    std::string id;
    auto posted = PostTarget(targetName, width, crypto::Base64Encode(*jpeg), active, metaData, id);
    if (!posted) return posted;
    upload_id = std::move(id);
    return posted;
}

std::string VuforiaTools::UploadImageTarget(std::string_view targetName, float width,
                                            const fs::Path& imagePath, bool active,
                                            std::string_view metaData) {
    // Both sides lowered, so an exact duplicate is caught as well as one that differs in case only.
    std::string wanted = LoweredName(targetName);
    // Only the local list is searched, with no request, so a name is caught only if the list
    // already holds it.
    for (const VtTargetSummary& s : vtc.targetSummaryList) {
        if (LoweredName(s.target_name) == wanted) {
            DebugLog::Log("That target name already exists pick another one!");
            return "nameError";
        }
    }
    auto uploaded = UploadTarget(targetName, width, imagePath, active, metaData);
    if (!uploaded) {
        // The text answer has no room for the reason, so it goes to the log; an unreadable picture
        // and a refused request both come back as "false".
        DebugLog::Log("uploadError: " + uploaded.error().message);
        return "false";
    }
    return *uploaded ? "true" : "false";
}

Result<std::vector<std::string>> VuforiaTools::GetTargetIDsFromString(std::string_view readString) {
    auto list = json::Read<TargetList>(readString);
    if (!list) return std::unexpected(std::move(list.error()));
    return std::move(list->results);
}

Result<std::vector<std::string>> VuforiaTools::GetAllTargetNames() {
    RequestPacer pacer(kListingRequestsPerSecond);
    VwsClient& c = client();
    c.SetPacer(&pacer);
    // The client outlives this call but the pacer does not, so the pointer must be cleared on
    // every way out. Being declared after the pacer, this guard is destroyed first. At 15 requests
    // a second, 300 summaries take about 20 seconds.
    struct Reset {
        VwsClient& c;
        ~Reset() { c.SetPacer(nullptr); }
    } reset{c};

    // On an error the list keeps the entries read so far (none when the listing itself failed).
    auto listed = ListTargetSummaries(c, listingProgress, &vtc.targetSummaryList);
    if (!listed) {
        DebugLog::Log("requestError: " + listed.error().exchangeError);
        return std::unexpected(Error(listed.error()));
    }
    std::vector<std::string> names;
    names.reserve(vtc.targetSummaryList.size());
    for (const VtTargetSummary& s : vtc.targetSummaryList) names.push_back(s.target_name);
    return names;
}

Result<void> VuforiaTools::UpdateTargetInformation(std::string_view target_id) {
    auto& list = vtc.targetSummaryList;
    // The iterator is held across the blocking request below, so nothing may add or remove list
    // entries until it has been used.
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const VtTargetSummary& s) { return s.target_id == target_id; });
    auto summary = ListedSummary(client(), target_id);
    if (!summary) {
        // Only the service's word that it does not hold the target removes the entry; a timeout or a
        // refusal says nothing about the target.
        if (summary.error().IsUnknownTarget()) {
            // An unknown target without an entry needs no change and counts as success.
            if (found != list.end()) list.erase(found);
            return {};
        }
        DebugLog::Log("requestError: " + summary.error().exchangeError);
        return std::unexpected(Error(summary.error()));
    }
    // The history has to move out of the old entry before the assignment overwrites that entry.
    if (found != list.end()) {
        // The history is the tool's own and stays with the entry.
        summary->recoRecords = std::move(found->recoRecords);
        *found = std::move(*summary);
    } else {
        list.push_back(std::move(*summary));
    }
    return {};
}

void VuforiaTools::TestTestMethod(std::string TargetName) { StartTask(TestMethod(std::move(TargetName))); }

// The name is taken by value, so the coroutine keeps its own string and does not depend on the
// caller's.
engine::Task VuforiaTools::TestMethod(std::string TargetName) {
    if (!texture) {
        DebugLog::Log("uploadError: no picture to upload");
        co_return;
    }
    std::string id;
    auto uploaded = UploadTarget(TargetName, 1.0f, *texture, false, "meta", id);
    if (!uploaded) {
        DebugLog::Log("uploadError: " + uploaded.error().message);
        co_return;
    }
    // The id must be stored before the polling starts, because SummaryRequest takes it from this
    // member.
    target_id_ = std::move(id);
    StartTask(SummaryRequest());
    co_await engine::NextFrame{};
}

engine::Task VuforiaTools::SummaryRequest() {
    co_await engine::WaitSeconds{3};
    // The id is read after the wait, so a poll asks for the latest test upload. A failed request
    // gives "fail", which does not read as JSON and ends the polling.
    auto summary = json::Read<VtTargetSummary>(GetTargetSummary(target_id_));
    if (!summary) {
        DebugLog::Log("summaryError: " + summary.error().message);
        co_return;
    }
    targetSummary_ = std::move(*summary);
    // Only "processing" starts another round, as a new task with its own wait. Any other status
    // ends the polling, with the summary kept for testTargetSummary.
    if (targetSummary_.status == "success") {
        if (text) text->text = std::to_string(targetSummary_.tracking_rating);
    } else if (targetSummary_.status == "processing") {
        StartTask(SummaryRequest());
    }
}

}  // namespace arcon::vws
