#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dashboard/dashboard_backend.h"
#include "vws/request_pacer.h"
#include "vws/request_signer.h"
#include "vws/vuforia_tools_configuration.h"
#include "vws/vwq_client.h"
#include "vws/vws_client.h"

namespace arcon::dashboard {

// The dashboard's backend over the typed VWS client. Requests run side by side, each on a client of its
// own; only the configuration record (the summary list, the statistics files) is taken one at a time,
// so the pages stay usable while a job lists thousands of targets.
class VwsBackend final : public DashboardBackend {
public:
    // The configuration record is the tool's stored one (summary list, database name); it is stored
    // again after each change.
    VwsBackend(std::string vwsUrl, vws::VuforiaToolsConfiguration configuration);
    ~VwsBackend() override;
    VwsBackend(const VwsBackend&) = delete;
    VwsBackend& operator=(const VwsBackend&) = delete;

    // Where the target pictures and the recognition queries go; empty addresses leave them out.
    struct ContentServices {
        std::string contentUrl;
        std::string contentLogin;
        std::string contentPassword;  // secret
        vws::VwqEndpoint query;
    };
    void SetContentServices(ContentServices services) { services_ = std::move(services); }

    // Waits between paced requests; tests move a fake clock instead.
    void SetSleeper(vws::Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    Result<vws::VuforiaAccountSummary> AccountSummary() override;
    std::vector<vws::VtTargetSummary> Targets() override;
    Result<vws::VtTargetSummary> Target(std::string_view id) override;
    Result<std::vector<vws::RecoRecord>> History(std::string_view id) override;
    Result<void> SetActive(std::string_view id, bool active) override;
    Result<void> Rename(std::string_view id, std::string_view name) override;
    Result<void> Delete(std::string_view id) override;
    bool StartJob(JobState::Kind kind) override;
    JobState Job() override;
    Result<CsvFile> Csv(CsvKind kind) override;
    Result<std::string> ContentPicture(std::string_view id, std::string_view name) override;
    Result<std::string> ContentFile(int32_t fileId) override;
    Result<std::string> QueryMetadata(std::string_view id, std::string_view picture) override;

private:
    Result<void> Update(std::string_view id, const std::optional<std::string>& name,
                        std::optional<bool> active);
    void RunJob(JobState::Kind kind);
    // Writes the configuration record; configMutex_ is held.
    void Store();

    vws::VwsClient Client() const;
    // Puts the target's fresh summary in place of its entry, or drops the entry when the service no
    // longer holds the target.
    void RefreshEntry(std::string_view id);

    Result<std::string> ContentToken();
    // The picture file of content record `record`; NotFound when the server holds no such record.
    // `cloudTarget` gets the record's cloud target (a name or an id).
    Result<std::string> RecordPicture(int32_t record, std::string& cloudTarget);
    // Adds the records of the content server's listing to records_; false when the server offers none,
    // or when it was read less than a minute ago.
    bool ReadListing();

    ContentServices services_;
    std::mutex contentMutex_;
    std::string contentToken_;
    // Cloud target (name or id) to content record, as far as the records were read.
    std::map<std::string, int32_t, std::less<>> records_;
    int32_t recordsRead_ = 0;
    bool listingOffered_ = true;
    // When the listing was last read: at most once a minute, however many thumbnails ask.
    std::optional<std::chrono::steady_clock::time_point> listingRead_;

    vws::VwsEndpoint endpoint_;
    vws::Sleeper sleeper_;
    std::mutex configMutex_;
    vws::VuforiaToolsConfiguration config_;

    std::mutex jobMutex_;
    JobState job_;
    std::thread jobThread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace arcon::dashboard
