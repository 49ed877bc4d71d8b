#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "recognition/picture_features.h"
#include "recognition/target_match.h"

namespace arcon::recognition {

// Finds which of many targets a query picture shows. A vocabulary of visual words (a tree of binary
// descriptor centres learnt from the targets' own descriptors, then a few of the descriptor's bits) turns
// every descriptor into a word; an inverted file lists, for each word, the target descriptors that have
// it. A query reads the lists of its own words and of their neighbours (and of the words it would have
// had on the other side of a border in the tree it lies close to): each close enough target
// descriptor is a vote, weighted by the word's rarity (inverse document frequency) and kept by the turn
// between the two descriptors' orientations. The targets are then ranked by how many of their votes under
// their best turn agree on one placement of the print in the photo (each vote's two feature sizes must
// agree with the placement's scale), each vote counting by how distinctive its query feature is (a
// feature close to descriptors of many targets tells little), and the best ranked are verified one by one.
//
// The vocabulary is learnt again whenever the index has grown fourfold since it was last learnt, so it
// fits the targets at any size; learning is deterministic, so the same targets give the same index.
// Not thread-safe: the owner serialises calls (Query may run concurrently with other Query calls only).
class TargetIndex {
public:
    struct Recognition {
        std::string id;
        TargetMatch match;
    };

    // The vocabulary doubles its words under each node once they would list more than wordLength target
    // descriptors each on average: long lists cost a query more than their few true votes are worth.
    static constexpr size_t kWordLength = 1024;
    explicit TargetIndex(size_t wordLength = kWordLength);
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

    // How the index ranks the targets for a query before verifying them, best first, at most count, with
    // each one's score; and whether the index's own verification finds a given target. For the benchmarks,
    // to tell a target ranked too low from one that does not verify.
    struct Ranked {
        std::string id;
        float score = 0;
    };
    std::vector<Ranked> Rank(const PictureFeatures& query, size_t count) const;
    std::optional<TargetMatch> VerifyOne(const PictureFeatures& query, const std::string& id) const;
    // The votes a target gets from a query: a target point, the query point it meets, and whether the vote
    // is under the target's best turn (the votes the ranking weighs).
    struct VoteSeen {
        cv::Point2f target, query;
        bool underBestTurn = false;
    };
    std::vector<VoteSeen> VotesFor(const PictureFeatures& query, const std::string& id) const;

    // Memory held by the vocabulary, the inverted file and the features, for the benchmarks.
    size_t MemoryBytes() const;

private:
    class Vocabulary;
    struct Slot {
        std::string id;
        std::shared_ptr<const PictureFeatures> features;  // null once removed
        std::vector<uint32_t> keys;  // (word << 16) | descriptor row, sorted: the target's words in order
    };
    struct Posting {  // a target descriptor under its word, all a query's vote needs of it in one place
        std::array<uint64_t, 2> bits;  // its first 128 bits, to tell near from far
        uint32_t slot;
        uint16_t row;   // in its target's features
        uint8_t angle;  // its orientation
        uint8_t size;   // its size (as stored), 0 when unknown
    };

    void Learn();
    void Post(uint32_t slot);
    void Unpost(uint32_t slot);
    // The query's words as a target's keys, and the targets best scored for it (score, slot), best first.
    std::vector<uint32_t> QueryKeys(const PictureFeatures& query) const;
    std::vector<std::pair<float, uint32_t>> Score(
        const PictureFeatures& query, const std::vector<uint32_t>& queryKeys, size_t keep,
        const Filter& accept, std::pair<uint32_t, std::vector<VoteSeen>*> seen = {}) const;
    // Whether a target whose pairs fail the ratio test is also tried with each query feature's nearest.
    enum class NearestPass { No, Yes };
    std::optional<TargetMatch> Verify(const PictureFeatures& query, const std::vector<uint32_t>& queryKeys,
                                      uint32_t slot, NearestPass nearest = NearestPass::Yes) const;

    std::vector<Slot> slots_;
    std::unordered_map<std::string, uint32_t> slotOf_;
    std::unique_ptr<Vocabulary> vocabulary_;      // null while there are too few targets to learn one
    std::vector<std::vector<Posting>> postings_;  // per word: its target descriptors
    std::vector<uint32_t> targetsWith_;           // per word: how many live targets have it
    size_t wordLength_;
    size_t learntAt_ = 0;  // targets when the vocabulary was learnt
    size_t deadSlots_ = 0;
};

}  // namespace arcon::recognition
