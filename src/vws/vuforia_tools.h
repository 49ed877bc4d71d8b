#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/clock/clock.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"
#include "platform/fs/file_system.h"
#include "platform/net/http_client.h"
#include "platform/net/request.h"
#include "vws/request_pacer.h"
#include "vws/target_listing.h"
#include "vws/vuforia_tools_configuration.h"
#include "vws/vws_client.h"
#include "vws/vws_records.h"

namespace arcon::graphics {
class Texture;
}
namespace arcon::ui {
class Label;
}

namespace arcon::vws {

// The VWS tool: signed, blocking requests to the target service, the target operations on one database,
// and the configuration record with the summary list and the recognition statistics.
class VuforiaTools : public engine::Component {
public:
    static constexpr std::string_view kDefaultUrl = "https://vws.vuforia.com";
    // 429 answers are tried again this many times before the request counts as failed.
    static constexpr int kMaxRetries = VwsClient::kMaxRetries;
    // Requests a second that a listing keeps within.
    static constexpr int kListingRequestsPerSecond = 15;

    std::string access_key;  // secret
    std::string secret_key;  // secret

    std::shared_ptr<graphics::Texture> texture;  // the picture of the test upload
    engine::Handle<ui::Label> text;              // shows the tracking rating of the test upload
    VuforiaToolsConfiguration vtc;
    // The component that was set up last.
    static engine::Handle<VuforiaTools> instance;

    // The base address (https, no trailing slash); request paths are appended to it.
    const std::string& url() const { return url_; }
    void SetUrl(std::string url) { url_ = std::move(url); }
    void SetSleeper(Sleeper sleeper) { client_.SetSleeper(std::move(sleeper)); }
    void SetClient(net::HttpClient* client) { client_.SetHttpClient(client); }
    // Told n and N after each summary of a listing.
    ListingProgress listingProgress;

    // The typed client under the tool, with the tool's address and current keys.
    VwsClient& client();

    // Signs the prepared request, sends it and waits for it: the answer text, "Deleted" for a DELETE, or
    // "fail". A 429 answer is waited out (Retry-After, else 1 s, doubling) and sent again, at most
    // kMaxRetries times.
    std::string VuforiaRequest(std::string_view requestPath, std::string_view httpAction,
                               std::string_view contentType, std::string_view requestBody,
                               net::Request request);

    std::string GetTargetSummary(std::string_view targetID);
    std::string ReturnCharacterName(std::string_view targetID);
    std::string CheckDuplicates(std::string_view targetID);
    std::string GetAccountSummary();
    std::string DeleteTarget(std::string_view targetID);
    // An absent name, picture path or metadata leaves that member out of the request.
    std::string UpdateTarget(std::string_view targetID, const std::optional<std::string>& targetName,
                             float width, const std::optional<fs::Path>& imagePath, bool active,
                             const std::optional<std::string>& metaData);
    std::string UpdateImageTarget(std::string_view targetID, const std::optional<std::string>& targetName,
                                  float width, const std::optional<fs::Path>& imagePath, bool active,
                                  const std::optional<std::string>& metaData);

    // Creates a target from a picture file and adds its refreshed entry to the summary list. True on
    // success; an answer that cannot be read (a failed request answers "fail") is an error.
    Result<bool> UploadTarget(std::string_view targetName, float width, const fs::Path& imagePath,
                              bool active, std::string_view metaData);
    // Creates a target from an in-memory picture, sent as JPEG; the new id goes to upload_id. The summary
    // list is not touched.
    Result<bool> UploadTarget(std::string_view targetName, float width, const graphics::Texture& picture,
                              bool active, std::string_view metaData, std::string& upload_id);
    // "nameError" when a listed target has the name already (compared in lower case), else "true" or
    // "false" for the upload.
    std::string UploadImageTarget(std::string_view targetName, float width, const fs::Path& imagePath,
                                  bool active, std::string_view metaData);

    // Rebuilds the summary list from the service and returns the target names in listing order. On an
    // error the list keeps the entries read so far.
    Result<std::vector<std::string>> GetAllTargetNames();
    static Result<std::vector<std::string>> GetTargetIDsFromString(std::string_view readString);
    // Replaces the target's entry with a fresh summary, or removes it when the service answers that it
    // does not hold the target (404 UnknownTarget). Any other failure (a timeout, a refusal) leaves the
    // entry as it was and is returned. A target without an entry gets one at the end of the list.
    Result<void> UpdateTargetInformation(std::string_view target_id);

    // Starts the test upload of `texture` under the name.
    void TestTestMethod(std::string TargetName);
    engine::Task TestMethod(std::string TargetName);
    // Polls the summary of the last test upload every 3 seconds while it is processing; on success shows
    // the tracking rating in `text`.
    engine::Task SummaryRequest();

    // The id of the target that the last upload from a picture file created.
    const std::string& lastUploadedTargetId() const { return lastUploadId_; }
    const std::string& testTargetId() const { return target_id_; }
    const VtTargetSummary& testTargetSummary() const { return targetSummary_; }
    // The error of the last failed exchange, with its status and result code; none before any.
    const std::optional<VwsError>& lastError() const { return lastError_; }

protected:
    void Setup() override;

private:
    // Sends through the client; logs "requestError: " and the client's text on failure, the answer on
    // success.
    VwsResult<std::string> Exchange(net::Request request);
    std::string SendSimple(std::string_view verb, const std::string& path);
    Result<bool> PostTarget(std::string_view targetName, float width, std::string imageBase64, bool active,
                            std::string_view metaData, std::string& newId);

    std::string url_{kDefaultUrl};
    std::string target_id_;
    std::string lastUploadId_;
    VtTargetSummary targetSummary_;
    VwsClient client_;
    std::optional<VwsError> lastError_;
};

}  // namespace arcon::vws
