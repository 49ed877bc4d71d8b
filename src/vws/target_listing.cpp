/*
 * Reads the summaries of one target or of a whole database through the client. ListTargetSummaries
 * takes the ids from one listing and calls ListedSummary for each, which puts the rewritten upload
 * date into the summary.
 */
#include "vws/target_listing.h"

#include <fmt/core.h>

#include "vws/upload_date.h"

namespace arcon::vws {

VwsResult<VtTargetSummary> ListedSummary(VwsClient& client, std::string_view targetId) {
    auto summary = client.TargetSummary(targetId);
    if (!summary) return summary;
    // The date comes from the client's last answer, so no other request may be made through the
    // client in between.
    auto date = RewriteUploadDate(client.lastAnswer());
    if (!date)
        return std::unexpected(VwsError(
            ErrorCode::Invalid, fmt::format("the summary of target {}: {}", targetId, date.error().message),
            200, summary->result_code));
    summary->upload_date = std::move(*date);
    return summary;
}

VwsResult<std::vector<VtTargetSummary>> ListTargetSummaries(VwsClient& client,
                                                            const ListingProgress& progress,
                                                            std::vector<VtTargetSummary>* read) {
    std::vector<VtTargetSummary> local;
    // Filling the caller's vector directly is what leaves it the summaries read so far on an early
    // return.
    std::vector<VtTargetSummary>& out = read != nullptr ? *read : local;
    out.clear();
    auto ids = client.ListTargets();
    if (!ids) return std::unexpected(std::move(ids.error()));
    out.reserve(ids->results.size());
    for (size_t i = 0; i < ids->results.size(); ++i) {
        auto summary = ListedSummary(client, ids->results[i]);
        // A target deleted since the listing is no longer part of the database.
        if (!summary && summary.error().IsUnknownTarget()) continue;
        if (!summary) return std::unexpected(std::move(summary.error()));
        out.push_back(std::move(*summary));
        // Counts places in the listing, and skipped targets are not told: of three ids with the
        // second unknown, the calls are 1 of 3 and 3 of 3.
        if (progress) progress(i + 1, ids->results.size());
    }
    // A copy, since the caller keeps its own vector.
    if (read != nullptr) return out;
    return local;
}

}  // namespace arcon::vws
