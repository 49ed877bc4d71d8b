#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dashboard/dashboard_backend.h"
#include "vws/request_pacer.h"
#include "vws/vuforia_tools_configuration.h"

namespace arcon::headless {
class HeadlessDriver;
}
namespace arcon::vws {
class VuforiaTools;
}

namespace arcon::dashboard {

// The dashboard's backend over the VWS tool: every request goes through one tool, one at a time; the
// jobs take the tool for one request at a time too, so the pages stay usable during a long listing.
class VwsBackend final : public DashboardBackend {
public:
    // The configuration record is the tool's stored one (summary list, database name); it is stored
    // again after each change.
    VwsBackend(std::string vwsUrl, vws::VuforiaToolsConfiguration configuration);
    ~VwsBackend() override;
    VwsBackend(const VwsBackend&) = delete;
    VwsBackend& operator=(const VwsBackend&) = delete;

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

private:
    Result<void> Update(std::string_view id, const std::optional<std::string>& name,
                        std::optional<bool> active);
    Result<vws::VuforiaAccountSummary> AccountSummaryLocked();
    void RunJob(JobState::Kind kind);
    void Store();

    std::mutex toolMutex_;  // the tool and its configuration record
    std::unique_ptr<headless::HeadlessDriver> driver_;
    vws::VuforiaTools* tools_ = nullptr;
    vws::Sleeper sleeper_;

    std::mutex jobMutex_;
    JobState job_;
    std::thread jobThread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace arcon::dashboard
