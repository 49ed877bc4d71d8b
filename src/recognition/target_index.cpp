#include "recognition/target_index.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <random>

namespace arcon::recognition {

namespace {

// Twelve tables keyed by 22 of a descriptor's 256 bits each. Two descriptors of the same spot of a print
// differ in some 20 to 50 bits, so they share a key in at least one table most of the time, while
// unrelated descriptors meet by chance in about one of four million keys per table.
constexpr int kTables = 12;
constexpr int kDirectoryBits = 16;  // the bucket a key falls in
constexpr int kCheckBits = 6;       // the rest of the key, kept beside the target in each entry
constexpr int kKeyBits = kDirectoryBits + kCheckBits;
constexpr uint32_t kBuckets = uint32_t{1} << kDirectoryBits;
constexpr int kSlotBits = 32 - kCheckBits;
constexpr uint32_t kSlotMask = (uint32_t{1} << kSlotBits) - 1;
constexpr uint32_t kCheckMask = (uint32_t{1} << kCheckBits) - 1;

// New entries wait in a sorted list until they are this many, or a quarter of the main tables.
constexpr size_t kMinPendingBeforeMerge = size_t{1} << 16;

// Targets verified per query: the ones most voted for, among those with at least a few votes.
constexpr size_t kCandidates = 20;
constexpr uint32_t kMinVotes = 3;

}  // namespace

struct TargetIndex::Table {
    std::array<uint8_t, kKeyBits> bits{};  // which descriptor bits make the key
    std::vector<uint32_t> offsets;         // kBuckets + 1 when the main part is not empty
    std::vector<uint32_t> entries;         // (check << kSlotBits) | slot, bucket after bucket
    std::vector<uint64_t> pending;         // (key << 32) | slot, sorted

    uint32_t Key(const uint8_t* descriptor) const {
        uint32_t key = 0;
        for (uint8_t b : bits) key = (key << 1) | ((descriptor[b >> 3] >> (b & 7)) & 1u);
        return key;
    }
};

TargetIndex::TargetIndex() {
    // A fixed seed: the same bits on every run, so an index behaves the same after a restart.
    std::mt19937 random(20240611);
    for (int t = 0; t < kTables; ++t) {
        auto table = std::make_unique<Table>();
        std::array<uint8_t, 256> all{};
        for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < kKeyBits; ++i) {
            int j = i + static_cast<int>(random() % static_cast<uint32_t>(256 - i));
            std::swap(all[i], all[j]);
            table->bits[i] = all[i];
        }
        tables_.push_back(std::move(table));
    }
}

TargetIndex::~TargetIndex() = default;

void TargetIndex::Add(const std::string& id, std::shared_ptr<const PictureFeatures> features) {
    Remove(id);
    if (!features) return;
    const uint32_t slot = static_cast<uint32_t>(slots_.size());
    assert(slot <= kSlotMask);
    slots_.push_back(Slot{id, features});
    slotOf_.emplace(id, slot);

    const cv::Mat& d = features->descriptors;
    if (d.rows > 0 && (d.cols != kDescriptorBytes || d.type() != CV_8UC1)) return;
    for (auto& table : tables_) {
        const size_t before = table->pending.size();
        for (int r = 0; r < d.rows; ++r)
            table->pending.push_back((uint64_t{table->Key(d.ptr<uint8_t>(r))} << 32) | slot);
        auto middle = table->pending.begin() + static_cast<std::ptrdiff_t>(before);
        std::sort(middle, table->pending.end());
        std::inplace_merge(table->pending.begin(), middle, table->pending.end());
    }
    pendingEntries_ += static_cast<size_t>(d.rows);
    if (pendingEntries_ >= std::max(kMinPendingBeforeMerge, mainEntries_ / 4)) MergePending();
}

bool TargetIndex::Remove(const std::string& id) {
    auto it = slotOf_.find(id);
    if (it == slotOf_.end()) return false;
    Slot& slot = slots_[it->second];
    deadEntries_ += slot.features ? static_cast<size_t>(slot.features->descriptors.rows) : 0;
    slot.features.reset();
    slotOf_.erase(it);
    // Entries of removed targets are skipped when read and dropped at the next merge.
    if (deadEntries_ > (mainEntries_ + pendingEntries_) / 2) MergePending();
    return true;
}

void TargetIndex::MergePending() {
    auto alive = [this](uint32_t slot) { return slots_[slot].features != nullptr; };
    size_t total = 0;
    for (auto& table : tables_) {
        std::vector<uint32_t> offsets(kBuckets + 1, 0);
        const bool hasMain = !table->offsets.empty();
        if (hasMain)
            for (uint32_t b = 0; b < kBuckets; ++b)
                for (uint32_t i = table->offsets[b]; i < table->offsets[b + 1]; ++i)
                    if (alive(table->entries[i] & kSlotMask)) ++offsets[b + 1];
        for (uint64_t p : table->pending)
            if (alive(static_cast<uint32_t>(p))) ++offsets[((p >> 32) >> kCheckBits) + 1];
        for (uint32_t b = 0; b < kBuckets; ++b) offsets[b + 1] += offsets[b];

        std::vector<uint32_t> entries(offsets[kBuckets]);
        std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
        if (hasMain)
            for (uint32_t b = 0; b < kBuckets; ++b)
                for (uint32_t i = table->offsets[b]; i < table->offsets[b + 1]; ++i)
                    if (alive(table->entries[i] & kSlotMask)) entries[cursor[b]++] = table->entries[i];
        for (uint64_t p : table->pending) {
            const uint32_t slot = static_cast<uint32_t>(p);
            if (!alive(slot)) continue;
            const uint32_t key = static_cast<uint32_t>(p >> 32);
            entries[cursor[key >> kCheckBits]++] = ((key & kCheckMask) << kSlotBits) | slot;
        }
        total = entries.size();
        table->offsets = std::move(offsets);
        table->entries = std::move(entries);
        table->pending.clear();
        table->pending.shrink_to_fit();
    }
    mainEntries_ = total;
    pendingEntries_ = 0;
    deadEntries_ = 0;
}

std::vector<TargetIndex::Recognition> TargetIndex::Query(const PictureFeatures& query, size_t maxResults,
                                                         const Filter& accept) const {
    std::vector<Recognition> found;
    const cv::Mat& d = query.descriptors;
    if (maxResults == 0 || slotOf_.empty() || d.rows == 0 || d.cols != kDescriptorBytes ||
        d.type() != CV_8UC1)
        return found;

    // One vote per query feature and target at most, however many tables or repeated patterns of the
    // target it meets: a target is found by many of the photo's features, not by one repeated texture.
    std::vector<uint32_t> votes(slots_.size(), 0);
    std::vector<int> lastVoter(slots_.size(), -1);
    auto vote = [&](uint32_t slot, int voter) {
        if (lastVoter[slot] == voter) return;
        lastVoter[slot] = voter;
        ++votes[slot];
    };
    for (int r = 0; r < d.rows; ++r) {
        const uint8_t* descriptor = d.ptr<uint8_t>(r);
        for (const auto& table : tables_) {
            const uint32_t key = table->Key(descriptor);
            if (!table->offsets.empty()) {
                const uint32_t bucket = key >> kCheckBits;
                const uint32_t check = key & kCheckMask;
                for (uint32_t i = table->offsets[bucket]; i < table->offsets[bucket + 1]; ++i) {
                    const uint32_t e = table->entries[i];
                    if ((e >> kSlotBits) == check) vote(e & kSlotMask, r);
                }
            }
            if (!table->pending.empty()) {
                const uint64_t low = uint64_t{key} << 32;
                for (auto it = std::lower_bound(table->pending.begin(), table->pending.end(), low);
                     it != table->pending.end() && (*it >> 32) == key; ++it)
                    vote(static_cast<uint32_t>(*it), r);
            }
        }
    }

    std::vector<std::pair<uint32_t, uint32_t>> candidates;  // votes, slot
    for (uint32_t s = 0; s < votes.size(); ++s)
        if (votes[s] >= kMinVotes && slots_[s].features && (!accept || accept(slots_[s].id)))
            candidates.emplace_back(votes[s], s);
    const size_t wanted = std::min(candidates.size(), std::max(kCandidates, maxResults * 2));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(wanted),
                      candidates.end(), [](const auto& a, const auto& b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    candidates.resize(wanted);

    for (const auto& [count, slot] : candidates) {
        if (auto match = MatchTarget(query, *slots_[slot].features))
            found.push_back(Recognition{slots_[slot].id, *match});
    }
    std::stable_sort(found.begin(), found.end(), [](const Recognition& a, const Recognition& b) {
        return a.match.inliers > b.match.inliers;
    });
    if (found.size() > maxResults) found.resize(maxResults);
    return found;
}

size_t TargetIndex::MemoryBytes() const {
    size_t bytes = sizeof(*this);
    for (const auto& table : tables_)
        bytes += sizeof(Table) + table->offsets.capacity() * 4 + table->entries.capacity() * 4 +
                 table->pending.capacity() * 8;
    for (const auto& slot : slots_) {
        bytes += sizeof(Slot) + slot.id.capacity();
        if (slot.features) bytes += slot.features->MemoryBytes();
    }
    bytes += slotOf_.size() * (sizeof(std::string) + sizeof(uint32_t) + 2 * sizeof(void*));
    return bytes;
}

}  // namespace arcon::recognition
