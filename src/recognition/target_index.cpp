#include "recognition/target_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace arcon::recognition {

namespace {

using Descriptor = std::array<uint64_t, kDescriptorBytes / 8>;
using Signature = std::array<uint64_t, 2>;

Descriptor Load(const uint8_t* bytes) {
    Descriptor d;
    std::memcpy(d.data(), bytes, kDescriptorBytes);
    return d;
}

int Distance(const Descriptor& a, const Descriptor& b) {
    int bits = 0;
    for (size_t i = 0; i < a.size(); ++i) bits += std::popcount(a[i] ^ b[i]);
    return bits;
}

// The vocabulary is a tree of 16 branches over 3 levels: 4,096 words, coarse on purpose: a photo's
// descriptor then nearly always lands in the word of its target's, and the 128 bits kept beside each
// entry tell the near ones from the rest. Learning it takes at most this many
// descriptors, sampled evenly over the targets.
constexpr int kBranching = 16;
constexpr int kDepth = 3;
constexpr size_t kLearningSample = 60'000;
constexpr int kLearningRounds = 6;
// Fewer targets than this are verified one by one, without a vocabulary.
constexpr size_t kMinTargetsToLearn = 16;
constexpr size_t kRelearnGrowth = 4;

// Targets verified per query at most: the best scored. Verifying stops early once the results asked
// for are found with this many agreeing correspondences each.
constexpr size_t kCandidates = 16;
constexpr int kConfidentInliers = 30;

// A query descriptor credits a target descriptor of its word only when their first 128 bits are this
// close: descriptors of one spot differ in some 15 to 25 of them, unrelated ones of one word in 35 or more.
constexpr int kNearBits = 20;
// Turns are told apart in eighths; a target scores by its best two neighbouring eighths.
constexpr uint32_t kTurns = 16;
constexpr uint32_t kTurnShift = 4;

// Verification compares each query descriptor with the target's descriptors under the same branch of
// the vocabulary's first level only: a 16th of the work, and descriptors of one spot nearly always meet
// there. The closest must be clearly closer than the closest of another spot (the ratio test).
constexpr uint32_t kBranchShift = 16 + std::bit_width(unsigned{kBranching} - 1) * (kDepth - 1);
constexpr int kMaxDistance = 80;  // of 256 bits
constexpr float kRatio = 0.8f;
constexpr float kSameSpot = 3.0f;  // target pixels
constexpr int kMaxRows = 1 << 16;

Signature FirstBits(const uint8_t* bytes) {
    Signature bits;
    std::memcpy(bits.data(), bytes, sizeof bits);
    return bits;
}

uint8_t AngleOf(const PictureFeatures& features, int row) {
    return static_cast<size_t>(row) < features.angles.size() ? features.angles[static_cast<size_t>(row)] : 0;
}

int Distance(const Signature& a, const Signature& b) {
    return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]);
}

}  // namespace

// The centres of a complete tree, level after level: the children of the i-th node of a level are the
// nodes i * kBranching ... i * kBranching + kBranching - 1 of the next one.
class TargetIndex::Vocabulary {
public:
    static constexpr size_t kWords = [] {
        size_t n = 1;
        for (int l = 0; l < kDepth; ++l) n *= kBranching;
        return n;
    }();

    explicit Vocabulary(const std::vector<Descriptor>& sample) {
        std::mt19937 random(20240611);
        std::vector<std::vector<uint32_t>> groups{std::vector<uint32_t>(sample.size())};
        std::iota(groups[0].begin(), groups[0].end(), 0u);
        Descriptor rootCentre{};
        std::vector<Descriptor> parents{rootCentre};
        for (int level = 0; level < kDepth; ++level) {
            std::vector<Descriptor> centres(parents.size() * kBranching);
            std::vector<std::vector<uint32_t>> next(centres.size());
            for (size_t g = 0; g < groups.size(); ++g)
                Split(sample, groups[g], parents[g], random, &centres[g * kBranching], &next[g * kBranching]);
            levels_.push_back(centres);
            parents = std::move(centres);
            groups = std::move(next);
        }
    }

    uint32_t Word(const uint8_t* bytes) const {
        const Descriptor d = Load(bytes);
        size_t node = 0;
        for (const auto& level : levels_) {
            const Descriptor* children = &level[node * kBranching];
            int best = 0, bestDistance = Distance(d, children[0]);
            for (int c = 1; c < kBranching; ++c) {
                const int distance = Distance(d, children[c]);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = c;
                }
            }
            node = node * kBranching + static_cast<size_t>(best);
        }
        return static_cast<uint32_t>(node);
    }

    size_t MemoryBytes() const {
        size_t bytes = sizeof(*this);
        for (const auto& level : levels_) bytes += level.capacity() * sizeof(Descriptor);
        return bytes;
    }

private:
    // k-majority clustering of one node's descriptors into its children: each centre is the bitwise
    // majority of the descriptors nearest to it. A node with too few descriptors keeps them as centres.
    static void Split(const std::vector<Descriptor>& sample, const std::vector<uint32_t>& members,
                      const Descriptor& parent, std::mt19937& random, Descriptor* centres,
                      std::vector<uint32_t>* children) {
        if (members.size() <= static_cast<size_t>(kBranching)) {
            for (int c = 0; c < kBranching; ++c) {
                centres[c] = static_cast<size_t>(c) < members.size() ? sample[members[c]] : parent;
                if (static_cast<size_t>(c) < members.size()) children[c].push_back(members[c]);
            }
            return;
        }
        std::vector<uint32_t> picks(members);
        for (int c = 0; c < kBranching; ++c) {
            const size_t j = c + random() % (picks.size() - c);
            std::swap(picks[c], picks[j]);
            centres[c] = sample[picks[c]];
        }
        std::vector<int> nearest(members.size());
        for (int round = 0; round <= kLearningRounds; ++round) {
            for (size_t m = 0; m < members.size(); ++m) {
                const Descriptor& d = sample[members[m]];
                int best = 0, bestDistance = Distance(d, centres[0]);
                for (int c = 1; c < kBranching; ++c) {
                    const int distance = Distance(d, centres[c]);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = c;
                    }
                }
                nearest[m] = best;
            }
            if (round == kLearningRounds) break;
            std::vector<std::array<uint32_t, size_t{kDescriptorBytes} * 8>> ones(kBranching);
            std::vector<uint32_t> counts(kBranching, 0);
            for (size_t m = 0; m < members.size(); ++m) {
                const Descriptor& d = sample[members[m]];
                auto& bits = ones[nearest[m]];
                for (int b = 0; b < kDescriptorBytes * 8; ++b) bits[b] += (d[b / 64] >> (b % 64)) & 1u;
                ++counts[nearest[m]];
            }
            for (int c = 0; c < kBranching; ++c) {
                if (counts[c] == 0) continue;  // keeps its centre
                Descriptor centre{};
                for (int b = 0; b < kDescriptorBytes * 8; ++b)
                    if (ones[c][b] * 2 > counts[c]) centre[b / 64] |= uint64_t{1} << (b % 64);
                centres[c] = centre;
            }
        }
        for (size_t m = 0; m < members.size(); ++m) children[nearest[m]].push_back(members[m]);
    }

    std::vector<std::vector<Descriptor>> levels_;
};

TargetIndex::TargetIndex() = default;
TargetIndex::~TargetIndex() = default;

namespace {

bool Usable(const PictureFeatures& features) {
    const cv::Mat& d = features.descriptors;
    return d.rows == static_cast<int>(features.points.size()) &&
           (d.rows == 0 || (d.cols == kDescriptorBytes && d.type() == CV_8UC1 && d.isContinuous()));
}

}  // namespace

void TargetIndex::Add(const std::string& id, std::shared_ptr<const PictureFeatures> features) {
    Remove(id);
    if (!features || !Usable(*features)) return;
    const uint32_t slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{id, std::move(features), {}});
    slotOf_.emplace(id, slot);
    if (size() >= kMinTargetsToLearn && size() >= learntAt_ * kRelearnGrowth)
        Learn();
    else if (vocabulary_)
        Post(slot);
}

bool TargetIndex::Remove(const std::string& id) {
    auto it = slotOf_.find(id);
    if (it == slotOf_.end()) return false;
    const uint32_t slot = it->second;
    if (vocabulary_) Unpost(slot);
    slots_[slot].features.reset();
    slotOf_.erase(it);
    // Entries of removed targets are skipped when read, and dropped once they are many.
    if (++deadSlots_ > std::max<size_t>(kMinTargetsToLearn, size())) {
        auto dead = [this](uint32_t s) { return slots_[s].features == nullptr; };
        for (auto& list : postings_) {
            size_t kept = 0;
            for (size_t i = 0; i < list.slots.size(); ++i) {
                if (dead(list.slots[i])) continue;
                list.slots[kept] = list.slots[i];
                list.bits[kept] = list.bits[i];
                list.angles[kept++] = list.angles[i];
            }
            list.slots.resize(kept);
            list.bits.resize(kept);
            list.angles.resize(kept);
        }
        deadSlots_ = 0;
    }
    return true;
}

void TargetIndex::Learn() {
    size_t total = 0;
    for (const auto& slot : slots_)
        if (slot.features) total += static_cast<size_t>(slot.features->descriptors.rows);
    const size_t step = std::max<size_t>(1, (total + kLearningSample - 1) / kLearningSample);
    std::vector<Descriptor> sample;
    sample.reserve(total / step + 1);
    size_t at = 0;
    for (const auto& slot : slots_) {
        if (!slot.features) continue;
        const cv::Mat& d = slot.features->descriptors;
        for (int r = 0; r < d.rows; ++r, ++at)
            if (at % step == 0) sample.push_back(Load(d.ptr<uint8_t>(r)));
    }
    vocabulary_ = std::make_unique<Vocabulary>(sample);
    postings_.assign(Vocabulary::kWords, {});
    targetsWith_.assign(Vocabulary::kWords, 0);
    for (uint32_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].features) Post(s);
    learntAt_ = size();
    deadSlots_ = 0;
}

void TargetIndex::Post(uint32_t slot) {
    Slot& target = slots_[slot];
    const cv::Mat& d = target.features->descriptors;
    const int rows = std::min(d.rows, kMaxRows);
    target.keys.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const uint32_t word = vocabulary_->Word(d.ptr<uint8_t>(r));
        target.keys[r] = (word << 16) | static_cast<uint32_t>(r);
        postings_[word].slots.push_back(slot);
        postings_[word].bits.push_back(FirstBits(d.ptr<uint8_t>(r)));
        postings_[word].angles.push_back(AngleOf(*target.features, r));
    }
    std::sort(target.keys.begin(), target.keys.end());
    uint32_t last = UINT32_MAX;
    for (uint32_t key : target.keys)
        if ((key >> 16) != last) ++targetsWith_[last = key >> 16];
}

void TargetIndex::Unpost(uint32_t slot) {
    Slot& target = slots_[slot];
    uint32_t last = UINT32_MAX;
    for (uint32_t key : target.keys)
        if ((key >> 16) != last) --targetsWith_[last = key >> 16];
    target.keys.clear();
    target.keys.shrink_to_fit();
}

std::optional<TargetMatch> TargetIndex::Verify(const PictureFeatures& query,
                                               const std::vector<uint32_t>& queryKeys, uint32_t slot) const {
    const PictureFeatures& target = *slots_[slot].features;
    const std::vector<uint32_t>& keys = slots_[slot].keys;
    std::vector<int> bestQueryFor(keys.size() + 1, -1);
    std::vector<int> bestDistanceFor(keys.size() + 1, kMaxDistance + 1);
    std::vector<Descriptor> targetBits;
    size_t t = 0;
    for (size_t q = 0; q < queryKeys.size();) {
        const uint32_t branch = queryKeys[q] >> kBranchShift;
        size_t qEnd = q;
        while (qEnd < queryKeys.size() && (queryKeys[qEnd] >> kBranchShift) == branch) ++qEnd;
        while (t < keys.size() && (keys[t] >> kBranchShift) < branch) ++t;
        size_t tEnd = t;
        while (tEnd < keys.size() && (keys[tEnd] >> kBranchShift) == branch) ++tEnd;
        if (tEnd > t) {
            targetBits.clear();
            for (size_t j = t; j < tEnd; ++j)
                targetBits.push_back(
                    Load(target.descriptors.ptr<uint8_t>(static_cast<int>(keys[j] & 0xFFFF))));
            for (size_t i = q; i < qEnd; ++i) {
                const int row = static_cast<int>(queryKeys[i] & 0xFFFF);
                const Descriptor d = Load(query.descriptors.ptr<uint8_t>(row));
                int best = -1, bestDistance = 257, second = 257;
                for (size_t j = 0; j < targetBits.size(); ++j) {
                    const int distance = Distance(d, targetBits[j]);
                    if (distance < bestDistance) {
                        const bool sameSpot = best >= 0 && [&] {
                            const cv::Point2f g =
                                target.points[keys[t + j] & 0xFFFF] - target.points[keys[t + best] & 0xFFFF];
                            return g.dot(g) <= kSameSpot * kSameSpot;
                        }();
                        if (!sameSpot) second = bestDistance;
                        bestDistance = distance;
                        best = static_cast<int>(j);
                    } else if (distance < second) {
                        const cv::Point2f g =
                            target.points[keys[t + j] & 0xFFFF] - target.points[keys[t + best] & 0xFFFF];
                        if (g.dot(g) > kSameSpot * kSameSpot) second = distance;
                    }
                }
                if (best < 0 || bestDistance > kMaxDistance ||
                    static_cast<float>(bestDistance) > kRatio * static_cast<float>(second))
                    continue;
                const size_t at = t + static_cast<size_t>(best);
                if (bestDistance < bestDistanceFor[at]) {
                    bestDistanceFor[at] = bestDistance;
                    bestQueryFor[at] = row;
                }
            }
        }
        q = qEnd;
        t = tEnd;
    }
    std::vector<cv::Point2f> from, to;
    for (size_t j = 0; j < keys.size(); ++j) {
        if (bestQueryFor[j] < 0) continue;
        from.push_back(target.points[keys[j] & 0xFFFF]);
        to.push_back(query.points[bestQueryFor[j]]);
    }
    return VerifyCorrespondences(from, to, target);
}

std::vector<uint32_t> TargetIndex::QueryKeys(const PictureFeatures& query) const {
    const cv::Mat& d = query.descriptors;
    const int rows = std::min(d.rows, kMaxRows);
    std::vector<uint32_t> keys(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) keys[r] = (vocabulary_->Word(d.ptr<uint8_t>(r)) << 16) | static_cast<uint32_t>(r);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::pair<float, uint32_t>> TargetIndex::Score(const PictureFeatures& query,
                                                           const std::vector<uint32_t>& queryKeys,
                                                           size_t keep, const Filter& accept) const {
    auto wanted = [&](uint32_t s) { return slots_[s].features && (!accept || accept(slots_[s].id)); };
    // Each query descriptor credits each target that has its word once, by the word's rarity: a
    // target is found by many of the photo's features, not by one repeated texture.
    // Credits are kept apart by the turn between the two descriptors' orientations: a target shown
    // in the photo gathers most of its credits under one turn, chance meetings spread over all.
    std::vector<float> scores(slots_.size() * kTurns, 0.0f);
    std::vector<int> lastVoter(slots_.size(), -1);
    const double targets = static_cast<double>(size());
    const cv::Mat& d = query.descriptors;
    for (uint32_t key : queryKeys) {
        const uint32_t word = key >> 16;
        const int r = static_cast<int>(key & 0xFFFF);
        if (targetsWith_[word] == 0) continue;
        const float weight = static_cast<float>(std::log(targets / targetsWith_[word]));
        if (weight <= 0) continue;
        const Signature bits = FirstBits(d.ptr<uint8_t>(r));
        const uint8_t angle = AngleOf(query, r);
        const WordList& list = postings_[word];
        for (size_t i = 0; i < list.slots.size(); ++i) {
            const uint32_t s = list.slots[i];
            if (lastVoter[s] == r || Distance(bits, list.bits[i]) > kNearBits) continue;
            lastVoter[s] = r;
            const uint32_t turn = static_cast<uint8_t>(angle - list.angles[i]) >> kTurnShift;
            scores[s * kTurns + turn] += weight;
        }
    }
    std::vector<std::pair<float, uint32_t>> candidates;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        const float* turns = &scores[size_t{s} * kTurns];
        float best = 0;
        for (uint32_t t = 0; t < kTurns; ++t) best = std::max(best, turns[t] + turns[(t + 1) % kTurns]);
        if (best > 0 && wanted(s)) candidates.emplace_back(best, s);
    }
    keep = std::min(candidates.size(), keep);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                      candidates.end(), [](const auto& a, const auto& b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    candidates.resize(keep);
    return candidates;
}

std::vector<TargetIndex::Recognition> TargetIndex::Query(const PictureFeatures& query, size_t maxResults,
                                                         const Filter& accept) const {
    std::vector<Recognition> found;
    if (maxResults == 0 || slotOf_.empty() || query.descriptors.rows == 0 || !Usable(query)) return found;

    std::vector<std::pair<float, uint32_t>> candidates;  // score, slot
    std::vector<uint32_t> queryKeys;                     // as a target's keys
    if (!vocabulary_) {
        for (uint32_t s = 0; s < slots_.size(); ++s)
            if (slots_[s].features && (!accept || accept(slots_[s].id))) candidates.emplace_back(0.0f, s);
    } else {
        queryKeys = QueryKeys(query);
        candidates = Score(query, queryKeys, std::max(kCandidates, maxResults * 2), accept);
    }

    size_t confident = 0;
    for (const auto& [score, slot] : candidates) {
        auto match =
            vocabulary_ ? Verify(query, queryKeys, slot) : MatchTarget(query, *slots_[slot].features);
        if (!match) continue;
        found.push_back(Recognition{slots_[slot].id, *match});
        if (match->inliers >= kConfidentInliers && ++confident >= maxResults) break;
    }
    std::stable_sort(found.begin(), found.end(), [](const Recognition& a, const Recognition& b) {
        return a.match.inliers > b.match.inliers;
    });
    if (found.size() > maxResults) found.resize(maxResults);
    return found;
}

std::vector<TargetIndex::Ranked> TargetIndex::Rank(const PictureFeatures& query, size_t count) const {
    std::vector<Ranked> ranked;
    if (!vocabulary_ || query.descriptors.rows == 0 || !Usable(query)) return ranked;
    for (const auto& [score, slot] : Score(query, QueryKeys(query), count, {}))
        ranked.push_back(Ranked{slots_[slot].id, score});
    return ranked;
}

std::optional<TargetMatch> TargetIndex::VerifyOne(const PictureFeatures& query, const std::string& id) const {
    auto it = slotOf_.find(id);
    if (it == slotOf_.end() || query.descriptors.rows == 0 || !Usable(query)) return std::nullopt;
    if (!vocabulary_) return MatchTarget(query, *slots_[it->second].features);
    return Verify(query, QueryKeys(query), it->second);
}

size_t TargetIndex::MemoryBytes() const {
    size_t bytes = sizeof(*this) + (vocabulary_ ? vocabulary_->MemoryBytes() : 0) +
                   targetsWith_.capacity() * sizeof(uint32_t) + postings_.capacity() * sizeof(WordList);
    for (const auto& list : postings_)
        bytes += list.slots.capacity() * sizeof(uint32_t) + list.bits.capacity() * sizeof(Signature) +
                 list.angles.capacity();
    for (const auto& slot : slots_) {
        bytes += sizeof(Slot) + slot.id.capacity() + slot.keys.capacity() * sizeof(uint32_t);
        if (slot.features) bytes += slot.features->MemoryBytes();
    }
    bytes += slotOf_.size() * (sizeof(std::string) + sizeof(uint32_t) + 2 * sizeof(void*));
    return bytes;
}

}  // namespace arcon::recognition
