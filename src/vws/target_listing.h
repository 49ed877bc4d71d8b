#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "vws/vws_client.h"
#include "vws/vws_records.h"

namespace arcon::vws {

// Told n and N after each summary of a listing.
using ListingProgress = std::function<void(size_t done, size_t total)>;

// A target's summary as the tool keeps it: the id set, the upload date rewritten as month/day/year.
VwsResult<VtTargetSummary> ListedSummary(VwsClient& client, std::string_view targetId);

// Every target of the database with its summary, in listing order: one listing and one summary per
// target. `read`, when given, holds the summaries read so far also when the listing breaks off.
VwsResult<std::vector<VtTargetSummary>> ListTargetSummaries(VwsClient& client,
                                                            const ListingProgress& progress = {},
                                                            std::vector<VtTargetSummary>* read = nullptr);

}  // namespace arcon::vws
