#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "recognition/picture_features.h"
#include "recognition/target_match.h"

namespace arcon::recognition {

// Finds which of many targets a query picture shows. Every target's descriptors go into locality-sensitive
// hash tables, so a query reads only the few buckets its own descriptors fall in, however many targets
// there are; the targets they vote for most are then verified one by one with MatchTarget.
//
// Targets are added and removed one at a time: new ones land in a small sorted part that is merged into
// the main tables once it has grown, so adding stays cheap at any size. Not thread-safe: the owner
// serialises calls (Query may run concurrently with other Query calls only).
class TargetIndex {
public:
    struct Recognition {
        std::string id;
        TargetMatch match;
    };

    TargetIndex();
    ~TargetIndex();
    TargetIndex(const TargetIndex&) = delete;
    TargetIndex& operator=(const TargetIndex&) = delete;

    // Adds a target, or replaces the features of one with the same id.
    void Add(const std::string& id, std::shared_ptr<const PictureFeatures> features);
    // False when there was no such target.
    bool Remove(const std::string& id);
    bool Contains(const std::string& id) const { return slotOf_.contains(id); }
    size_t size() const { return slotOf_.size(); }

    // The targets shown in the query, best first (most agreeing correspondences), at most maxResults.
    // Only targets the filter accepts are considered, when one is given.
    using Filter = std::function<bool(const std::string& id)>;
    std::vector<Recognition> Query(const PictureFeatures& query, size_t maxResults,
                                   const Filter& accept = {}) const;

    // Memory held by the tables and the features, for the benchmarks.
    size_t MemoryBytes() const;

private:
    struct Table;
    struct Slot {
        std::string id;
        std::shared_ptr<const PictureFeatures> features;  // null once removed
    };

    void MergePending();

    std::vector<Slot> slots_;
    std::unordered_map<std::string, uint32_t> slotOf_;
    std::vector<std::unique_ptr<Table>> tables_;
    size_t pendingEntries_ = 0;
    size_t mainEntries_ = 0;
    size_t deadEntries_ = 0;
};

}  // namespace arcon::recognition
