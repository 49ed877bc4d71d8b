#include "recognition/target_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <queue>
#include <random>
#include <tuple>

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

// The nearest and the second nearest of a node's children (or of the centres being learnt) to a
// descriptor; of equally near ones, the first.
struct NearestTwo {
    int best = 0, bestDistance = 0;
    int second = -1, secondDistance = 257;
};

NearestTwo Nearest(const Descriptor& d, const Descriptor* centres, int count) {
    NearestTwo n;
    n.bestDistance = Distance(d, centres[0]);
    for (int c = 1; c < count; ++c) {
        const int distance = Distance(d, centres[c]);
        if (distance < n.bestDistance) {
            n.second = n.best;
            n.secondDistance = n.bestDistance;
            n.bestDistance = distance;
            n.best = c;
        } else if (distance < n.secondDistance) {
            n.second = c;
            n.secondDistance = distance;
        }
    }
    return n;
}

// The vocabulary is a tree of 16 branches over 2 levels (256 nodes); under each node, 4 of the
// descriptor's bits, those that split the node's descriptors most evenly, pick one of 16 words: 4,096
// words. Descriptors of one spot in a photo and in its target differ in some 40 to 60 of their 256 bits,
// which a deeper tree splits nearly at random; a query descriptor therefore also reads the 4 words that
// differ from its own in one of those bits (it meets most of its spot's target descriptors that way).
// Once the words would list too many target descriptors each (TargetIndex::kWordLength on average), 5
// bits pick one of 32 words under each node instead.
constexpr int kBranching = 16;
constexpr int kDepth = 2;
constexpr int kMinSplitBits = 4;
constexpr int kMaxSplitBits = 5;
// A query descriptor nearly as close to another child of a node as to its nearest (within this many
// bits, per level) also reads the words under that child: descriptors of one spot in a photo and in its
// target fall on either side of such a border about as often as not.
constexpr std::array<int, kDepth> kBorderBits = {8, 8};
// Learning takes at most this many descriptors, sampled evenly over the targets.
constexpr size_t kLearningSample = 200'000;
constexpr int kLearningRounds = 6;
// Fewer targets than this are verified one by one, without a vocabulary.
constexpr size_t kMinTargetsToLearn = 16;
constexpr size_t kRelearnGrowth = 4;

// Targets verified per query at most: the best scored. Verifying stops early once the results asked
// for are found with this many agreeing correspondences each.
constexpr size_t kCandidates = 16;
constexpr int kConfidentInliers = 30;
// The best scored few whose ratio-tested pairs fail are tried again with each query feature's nearest.
constexpr size_t kNearestCandidates = 4;

// A query descriptor credits a target descriptor of its word only when their first 128 bits are this
// close: descriptors of one spot differ in some 15 to 25 of them, unrelated ones of one word in 35 or more.
constexpr int kNearBits = 24;
// Agreeing votes: pairs spanning at least this many target pixels, a print in the photo at a scale
// between these shares of the photo's sides and the target's, and a tolerance of a share of the
// print's size in the photo plus a few pixels. (The turn of the pair is not held against the
// descriptors': a target's features of its slanted views have the orientations of those views.)
constexpr float kMinPairSpan = 8.0f;
constexpr float kMinPrintShare = 0.1f;
constexpr float kMaxPrintShare = 1.5f;
constexpr float kShapeTolerance = 0.15f;
constexpr float kPointTolerance = 6.0f;
// Turns are told apart in sixteenths; a target scores by its best two neighbouring sixteenths.
constexpr uint32_t kTurns = 16;
constexpr uint32_t kTurnShift = 4;

// Verification compares each query descriptor with the target's descriptors under the same branch of
// the vocabulary's first level only: a 16th of the work, and descriptors of one spot nearly always meet
// there. The closest must be clearly closer than the closest of another spot (the ratio test).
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

// A feature's size as stored (16 log2 of its diameter), or -1 when unknown.
int SizeOf(const PictureFeatures& features, int row) {
    return static_cast<size_t>(row) < features.scales.size() ? features.scales[static_cast<size_t>(row)] : -1;
}

int Distance(const Signature& a, const Signature& b) {
    return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]);
}

}  // namespace

// The centres of a complete tree, level after level: the children of the i-th node of a level are the
// nodes i * kBranching ... i * kBranching + kBranching - 1 of the next one.
class TargetIndex::Vocabulary {
public:
    static constexpr size_t kNodes = [] {
        size_t n = 1;
        for (int l = 0; l < kDepth; ++l) n *= kBranching;
        return n;
    }();
    // splitBits: 4 or 5, the more for the more descriptors.
    Vocabulary(const std::vector<Descriptor>& sample, int splitBits) : splitCount_(splitBits) {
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
        // Under each node, the bits nearest to half ones among its descriptors.
        splitBits_.resize(kNodes);
        for (size_t node = 0; node < kNodes; ++node) {
            std::array<uint32_t, size_t{kDescriptorBytes} * 8> ones{};
            for (uint32_t m : groups[node])
                for (int b = 0; b < kDescriptorBytes * 8; ++b)
                    ones[b] += (sample[m][b / 64] >> (b % 64)) & 1u;
            std::array<int, size_t{kDescriptorBytes} * 8> order;
            std::iota(order.begin(), order.end(), 0);
            const auto half = static_cast<int64_t>(groups[node].size());
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return std::abs(2 * static_cast<int64_t>(ones[a]) - half) <
                       std::abs(2 * static_cast<int64_t>(ones[b]) - half);
            });
            for (int k = 0; k < splitCount_; ++k) splitBits_[node][k] = static_cast<uint8_t>(order[k]);
        }
    }

    uint32_t Word(const uint8_t* bytes) const { return Words(bytes, {})[0]; }

    // A descriptor's word, then for each level the word it would have if there it went to the child
    // second nearest to it, where that child is at most margins[level] bits farther than the nearest
    // (descriptors of one spot differ enough to fall either side of such a border): UINT32_MAX where not.
    std::array<uint32_t, kDepth + 1> Words(const uint8_t* bytes,
                                           std::optional<std::array<int, kDepth>> margins) const {
        const Descriptor d = Load(bytes);
        // Path 0 goes to the nearest child at every level; path l + 1 turns to the second nearest at
        // level l, then goes to the nearest.
        std::array<size_t, kDepth + 1> nodes{};
        std::array<bool, kDepth + 1> live{};
        live[0] = true;
        for (int l = 0; l < kDepth; ++l) {
            const auto& level = levels_[static_cast<size_t>(l)];
            for (int p = 0; p <= l; ++p) {
                if (!live[p]) continue;
                const NearestTwo n = Nearest(d, &level[nodes[p] * kBranching], kBranching);
                if (p == 0 && margins && n.second >= 0 &&
                    n.secondDistance - n.bestDistance <= (*margins)[l]) {
                    nodes[l + 1] = nodes[0] * kBranching + static_cast<size_t>(n.second);
                    live[l + 1] = true;
                }
                nodes[p] = nodes[p] * kBranching + static_cast<size_t>(n.best);
            }
        }
        std::array<uint32_t, kDepth + 1> words;
        for (int p = 0; p <= kDepth; ++p) {
            words[p] = UINT32_MAX;
            if (!live[p]) continue;
            const size_t node = nodes[p];
            uint32_t word = static_cast<uint32_t>(node);
            for (int k = 0; k < splitCount_; ++k) {
                const int b = splitBits_[node][k];
                word = (word << 1) | static_cast<uint32_t>((bytes[b / 8] >> (b % 8)) & 1u);
            }
            words[p] = word;
        }
        return words;
    }

    size_t Count() const { return kNodes << splitCount_; }
    int SplitBits() const { return splitCount_; }
    // Words under one first-level branch share their bits above this many.
    int BranchShift() const {
        return static_cast<int>(std::bit_width(unsigned{kBranching} - 1)) * (kDepth - 1) + splitCount_;
    }

    size_t MemoryBytes() const {
        size_t bytes = sizeof(*this);
        for (const auto& level : levels_) bytes += level.capacity() * sizeof(Descriptor);
        return bytes + splitBits_.capacity() * sizeof(splitBits_[0]);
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
            for (size_t m = 0; m < members.size(); ++m)
                nearest[m] = Nearest(sample[members[m]], centres, kBranching).best;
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
    int splitCount_;
    std::vector<std::array<uint8_t, kMaxSplitBits>> splitBits_;
};

TargetIndex::TargetIndex(size_t wordLength) : wordLength_(std::max<size_t>(wordLength, 1)) {}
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
        for (auto& list : postings_) std::erase_if(list, [&](const Posting& p) { return dead(p.slot); });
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
    const int splitBits =
        total > (Vocabulary::kNodes << kMinSplitBits) * wordLength_ ? kMaxSplitBits : kMinSplitBits;
    vocabulary_ = std::make_unique<Vocabulary>(sample, splitBits);
    postings_.assign(vocabulary_->Count(), {});
    targetsWith_.assign(vocabulary_->Count(), 0);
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
        postings_[word].push_back(Posting{FirstBits(d.ptr<uint8_t>(r)), slot, static_cast<uint16_t>(r),
                                          AngleOf(*target.features, r),
                                          static_cast<uint8_t>(std::max(SizeOf(*target.features, r), 0))});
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
                                               const std::vector<uint32_t>& queryKeys, uint32_t slot,
                                               NearestPass nearestPass) const {
    const PictureFeatures& target = *slots_[slot].features;
    const std::vector<uint32_t>& keys = slots_[slot].keys;
    std::vector<int> bestQueryFor(keys.size() + 1, -1);
    std::vector<int> bestDistanceFor(keys.size() + 1, kMaxDistance + 1);
    std::vector<Descriptor> targetBits;
    std::vector<cv::DMatch> nearest;  // each query feature's nearest, without the ratio test
    // Keys (word << 16 | row) of one first-level branch share their bits above these.
    const int branchShift = 16 + vocabulary_->BranchShift();
    size_t t = 0;
    for (size_t q = 0; q < queryKeys.size();) {
        const uint32_t branch = queryKeys[q] >> branchShift;
        size_t qEnd = q;
        while (qEnd < queryKeys.size() && (queryKeys[qEnd] >> branchShift) == branch) ++qEnd;
        while (t < keys.size() && (keys[t] >> branchShift) < branch) ++t;
        size_t tEnd = t;
        while (tEnd < keys.size() && (keys[tEnd] >> branchShift) == branch) ++tEnd;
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
                if (best < 0 || bestDistance > kMaxDistance) continue;
                const size_t at = t + static_cast<size_t>(best);
                if (nearestPass == NearestPass::Yes)
                    nearest.emplace_back(row, static_cast<int>(keys[at] & 0xFFFF),
                                         static_cast<float>(bestDistance));
                if (static_cast<float>(bestDistance) > kRatio * static_cast<float>(second)) continue;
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
    auto found = VerifyCorrespondences(from, to, target, &query);
    if (found || nearestPass == NearestPass::No) return found;
    return VerifyNearestNeighbours(query, target, nearest);
}

std::vector<uint32_t> TargetIndex::QueryKeys(const PictureFeatures& query) const {
    const cv::Mat& d = query.descriptors;
    const int rows = std::min(d.rows, kMaxRows);
    std::vector<uint32_t> keys(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        keys[r] = (vocabulary_->Word(d.ptr<uint8_t>(r)) << 16) | static_cast<uint32_t>(r);
    std::sort(keys.begin(), keys.end());
    return keys;
}

namespace {

// A query descriptor and a target descriptor of one word, close in their first bits.
struct Vote {
    uint32_t slot;
    uint16_t queryRow;
    uint16_t targetRow;
    uint8_t turn;
    uint8_t distance;  // of the first bits
    int16_t scale;     // 16 log2 of the query feature's size over the target feature's, or kUnknownScale
    float weight;      // the word's rarity
};
constexpr int16_t kUnknownScale = INT16_MIN;
// A vote agrees with a placement only when its own two features' sizes tell about its scale: within this
// many 16ths of an octave (ORB's levels are 6 apart; a slant changes sizes along one direction only).
constexpr int kScaleSlack = 12;

// The print spans from a fifth of the photo's shorter side to all of its longer side, or so: the scales
// of a target in a query that a placement may have.
std::pair<float, float> ScaleRange(const PictureFeatures& query, const PictureFeatures& target) {
    const float side = static_cast<float>(std::max({target.width, target.height, 1}));
    return {kMinPrintShare * static_cast<float>(std::min(query.width, query.height)) / side,
            kMaxPrintShare * static_cast<float>(std::max(query.width, query.height)) / side};
}

// A target's agreement weighs at most this many of its votes, the closest: the work grows with the cube
// of their number.
constexpr size_t kMaxVotes = 24;

// How much a vote of a query feature tells: little when the feature is close to descriptors of many
// targets (a corner or a stroke of lettering that most pictures have), much when close to a few. The
// log of the targets over those it voted for, as the words' rarity is, but of the feature itself.
constexpr float kMinDistinctness = 0.1f;

float Distinctness(size_t targets, uint32_t votedFor) {
    return std::max(kMinDistinctness,
                    std::log(static_cast<float>(targets) / static_cast<float>(std::max(votedFor, 1u))));
}

// The largest weight of votes (each its query feature's distinctness) that one similarity (a turn, a
// scale and a shift) takes the target's points to the query's within a tolerance: a target shown in the
// photo gathers its votes around one, chance votes scatter. A print seen at a slant is not a similarity,
// so the tolerance is a share of the print's size. At most kMaxVotes votes.
float AgreeingVotes(const std::vector<cv::Point2f>& targetPoints, const std::vector<cv::Point2f>& queryPoints,
                    const std::vector<float>& distinctness, const Vote* votes, size_t count, float targetSide,
                    float minScale, float maxScale) {
    if (count < 3) {
        float weight = 0;
        for (size_t i = 0; i < count; ++i) weight += distinctness[votes[i].queryRow];
        return weight;
    }
    std::array<cv::Point2f, kMaxVotes> t, q;
    std::array<float, kMaxVotes> w;
    // The squares of the scales each vote's feature sizes allow.
    std::array<float, kMaxVotes> low, high;
    for (size_t i = 0; i < count; ++i) {
        t[i] = targetPoints[votes[i].targetRow];
        q[i] = queryPoints[votes[i].queryRow];
        w[i] = distinctness[votes[i].queryRow];
        const bool known = votes[i].scale != kUnknownScale;
        low[i] = known ? std::exp2(static_cast<float>(votes[i].scale - kScaleSlack) / 8) : 0.0f;
        high[i] = known ? std::exp2(static_cast<float>(votes[i].scale + kScaleSlack) / 8) : HUGE_VALF;
    }
    float best = 0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const cv::Point2f dt = t[j] - t[i], dq = q[j] - q[i];
            const float lt = dt.dot(dt), lq = dq.dot(dq);
            if (lt < kMinPairSpan * kMinPairSpan || lq < 4) continue;
            // dq = scale * turn(dt), as a complex number: c + i sn = dq / dt.
            const float c = (dt.x * dq.x + dt.y * dq.y) / lt, sn = (dt.x * dq.y - dt.y * dq.x) / lt;
            const float square = c * c + sn * sn;
            auto sized = [&](size_t k) { return square >= low[k] && square <= high[k]; };
            if (!sized(i) || !sized(j)) continue;
            const float scale = std::sqrt(square);
            if (scale < minScale || scale > maxScale) continue;
            const float tolerance = kShapeTolerance * scale * targetSide + kPointTolerance;
            float agreeing = 0;
            for (size_t k = 0; k < count; ++k) {
                const cv::Point2f d = t[k] - t[i];
                const cv::Point2f predicted(q[i].x + c * d.x - sn * d.y, q[i].y + sn * d.x + c * d.y);
                const cv::Point2f miss = q[k] - predicted;
                if (miss.dot(miss) <= tolerance * tolerance && sized(k)) agreeing += w[k];
            }
            best = std::max(best, agreeing);
        }
    }
    return best;
}

}  // namespace

std::vector<std::pair<float, uint32_t>> TargetIndex::Score(
    const PictureFeatures& query, const std::vector<uint32_t>& queryKeys, size_t keep, const Filter& accept,
    std::pair<uint32_t, std::vector<VoteSeen>*> seen) const {
    auto wanted = [&](uint32_t s) { return slots_[s].features && (!accept || accept(slots_[s].id)); };
    // Each query descriptor votes once for each target that has a close descriptor of its word (or of a
    // neighbouring word), weighted by the word's rarity. The scan only collects the votes, in the order it
    // reads the lists, and counts them per target; they are weighed per target afterwards.
    struct Voted {  // per target: the query row that voted last, and the votes cast
        int lastVoter = -1;
        uint32_t votes = 0;
    };
    std::vector<Voted> perSlot(slots_.size());
    std::vector<Vote> votes;
    votes.reserve(queryKeys.size() * 16);
    const double targets = static_cast<double>(size());
    const cv::Mat& d = query.descriptors;
    std::vector<float> distinctness(static_cast<size_t>(d.rows), kMinDistinctness);
    for (uint32_t key : queryKeys) {
        const int r = static_cast<int>(key & 0xFFFF);
        const size_t rowStart = votes.size();
        const Signature bits = FirstBits(d.ptr<uint8_t>(r));
        const uint8_t angle = AngleOf(query, r);
        const int querySize = SizeOf(query, r);
        for (uint32_t own : vocabulary_->Words(d.ptr<uint8_t>(r), kBorderBits))
            for (int k = -1; k < vocabulary_->SplitBits() && own != UINT32_MAX; ++k) {
                const uint32_t word = own ^ (k < 0 ? 0u : 1u << k);
                if (targetsWith_[word] == 0) continue;
                const float weight = static_cast<float>(std::log(targets / targetsWith_[word]));
                if (weight <= 0) continue;
                for (const Posting& p : postings_[word]) {
                    const int distance = Distance(bits, p.bits);
                    if (distance > kNearBits) continue;
                    Voted& target = perSlot[p.slot];
                    if (target.lastVoter == r) continue;
                    target.lastVoter = r;
                    ++target.votes;
                    const int16_t scale = querySize < 0 || p.size == 0
                                              ? kUnknownScale
                                              : static_cast<int16_t>(querySize - p.size);
                    votes.push_back(Vote{p.slot, static_cast<uint16_t>(r), p.row,
                                         static_cast<uint8_t>(angle - p.angle),
                                         static_cast<uint8_t>(distance), scale, weight});
                }
            }
        // Each target gets at most one vote of a row: the row's votes are the targets it is close to.
        distinctness[static_cast<size_t>(r)] =
            Distinctness(size(), static_cast<uint32_t>(votes.size() - rowStart));
    }
    // The votes gathered by target, each target's in the order they were cast.
    std::vector<uint32_t> start(slots_.size() + 1, 0);
    for (size_t s = 0; s < slots_.size(); ++s) start[s + 1] = start[s] + perSlot[s].votes;
    std::vector<Vote> gathered(votes.size());
    {
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (const Vote& v : votes) gathered[at[v.slot]++] = v;
    }
    votes = {};
    // A target shown in the photo gathers most of its votes under one turn between the two descriptors'
    // orientations: each target scores by its best two neighbouring turns, and only its votes under them
    // are kept, at the front of its own; of those, the kMaxVotes closest.
    struct Tally {
        uint32_t slot;
        uint32_t weighed;  // votes under the best turns, at most kMaxVotes
        float score;
        float bound;  // their distinctness: no more of it can agree
    };
    std::vector<Tally> tallies;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        if (start[s + 1] == start[s]) continue;
        Vote* first = &gathered[start[s]];
        Vote* last = &gathered[start[s + 1]];
        std::array<float, kTurns> turns{};
        for (const Vote* v = first; v != last; ++v) turns[v->turn >> kTurnShift] += v->weight;
        uint32_t bestTurn = 0;
        float bestScore = 0;
        for (uint32_t t = 0; t < kTurns; ++t) {
            const float score = turns[t] + turns[(t + 1) % kTurns];
            if (score > bestScore) {
                bestScore = score;
                bestTurn = t;
            }
        }
        auto inWindow = [&](const Vote& v) {
            return static_cast<uint32_t>(((v.turn >> kTurnShift) - bestTurn) & (kTurns - 1)) < 2;
        };
        if (seen.second && s == seen.first)
            for (const Vote* v = first; v != last; ++v)
                seen.second->push_back(VoteSeen{slots_[s].features->points[v->targetRow],
                                                query.points[v->queryRow], inWindow(*v)});
        if (bestScore <= 0 || !wanted(s)) continue;
        Vote* windowEnd = first;
        for (const Vote* v = first; v != last; ++v)
            if (inWindow(*v)) *windowEnd++ = *v;
        if (windowEnd - first > static_cast<std::ptrdiff_t>(kMaxVotes)) {
            std::nth_element(first, first + kMaxVotes, windowEnd,
                             [](const Vote& a, const Vote& b) { return a.distance < b.distance; });
            windowEnd = first + kMaxVotes;
        }
        float bound = 0;
        for (const Vote* v = first; v != windowEnd; ++v) bound += distinctness[v->queryRow];
        tallies.push_back(Tally{s, static_cast<uint32_t>(windowEnd - first), bestScore, bound});
    }
    // Ranked by the distinctness of the votes that agree on where the target lies in the photo, then by
    // score. No more of it can agree than its weighed votes have, so the targets are taken by that bound,
    // largest first, and the rest are left once the bound falls below the agreement of the last target
    // kept.
    std::sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
        return a.bound != b.bound ? a.bound > b.bound : a.slot < b.slot;
    });
    std::vector<std::tuple<float, float, uint32_t>> ranked;
    std::priority_queue<float, std::vector<float>, std::greater<>> kept;  // the best agreements so far
    for (const Tally& tally : tallies) {
        if (keep > 0 && kept.size() >= keep && tally.bound < kept.top()) break;
        const PictureFeatures& target = *slots_[tally.slot].features;
        const float side = static_cast<float>(std::max(target.width, target.height));
        const auto [minScale, maxScale] = ScaleRange(query, target);
        const float agreeing =
            AgreeingVotes(target.points, query.points, distinctness, &gathered[start[tally.slot]],
                          tally.weighed, side, minScale, maxScale);
        ranked.emplace_back(agreeing, tally.score, tally.slot);
        kept.push(agreeing);
        if (kept.size() > keep) kept.pop();
    }
    keep = std::min(ranked.size(), keep);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(),
                      [](const auto& a, const auto& b) {
                          if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
                          if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
                          return std::get<2>(a) < std::get<2>(b);
                      });
    std::vector<std::pair<float, uint32_t>> candidates;
    candidates.reserve(keep);
    for (size_t i = 0; i < keep; ++i) candidates.emplace_back(std::get<0>(ranked[i]), std::get<2>(ranked[i]));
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
    for (size_t rank = 0; rank < candidates.size(); ++rank) {
        const uint32_t slot = candidates[rank].second;
        auto match = vocabulary_ ? Verify(query, queryKeys, slot,
                                          rank < kNearestCandidates ? NearestPass::Yes : NearestPass::No)
                                 : MatchTarget(query, *slots_[slot].features);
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

std::vector<TargetIndex::VoteSeen> TargetIndex::VotesFor(const PictureFeatures& query,
                                                         const std::string& id) const {
    std::vector<VoteSeen> seen;
    auto it = slotOf_.find(id);
    if (it == slotOf_.end() || !vocabulary_ || query.descriptors.rows == 0 || !Usable(query)) return seen;
    Score(query, QueryKeys(query), 1, {}, {it->second, &seen});
    return seen;
}

std::optional<TargetMatch> TargetIndex::VerifyOne(const PictureFeatures& query, const std::string& id) const {
    auto it = slotOf_.find(id);
    if (it == slotOf_.end() || query.descriptors.rows == 0 || !Usable(query)) return std::nullopt;
    if (!vocabulary_) return MatchTarget(query, *slots_[it->second].features);
    return Verify(query, QueryKeys(query), it->second);
}

size_t TargetIndex::MemoryBytes() const {
    size_t bytes = sizeof(*this) + (vocabulary_ ? vocabulary_->MemoryBytes() : 0) +
                   targetsWith_.capacity() * sizeof(uint32_t) +
                   postings_.capacity() * sizeof(std::vector<Posting>);
    for (const auto& list : postings_) bytes += list.capacity() * sizeof(Posting);
    for (const auto& slot : slots_) {
        bytes += sizeof(Slot) + slot.id.capacity() + slot.keys.capacity() * sizeof(uint32_t);
        if (slot.features) bytes += slot.features->MemoryBytes();
    }
    bytes += slotOf_.size() * (sizeof(std::string) + sizeof(uint32_t) + 2 * sizeof(void*));
    return bytes;
}

}  // namespace arcon::recognition
