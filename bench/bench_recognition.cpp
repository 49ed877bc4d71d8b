// Recognition on a synthetic set: posters drawn from fixed seeds are the targets; each query is a 640 x 480
// JPEG (quality 50) of one of them, tilted up to 60 degrees, turned any way, covering 20 to 100 percent of
// the frame's shorter side, up to 30 percent hidden, over clutter, under other light and white balance,
// blurred and noisy. Distractors are photos of posters that are in no database.
//
// Reported for 1,000 and 10,000 targets: recall (the right target first), false matches on distractors,
// the time of a query on one core (features of the photo plus the index), and memory; beside them the
// plain OpenCV baseline measured in the same run: ORB, brute-force matching against every target, RANSAC.
//
//     bench_recognition [--quick] [--targets N] [--photos N] [--no-baseline]
//       --quick        fewer photos (100 and 100 distractors instead of 400 and 400), for a fast look
//       --targets N    the larger database (default 10,000; at most 1,000 measures only that one)
//       --photos N     N photos of targets and N distractors
//       --no-baseline  skip the brute-force baseline (minutes at 10,000 targets)
//       --explain      for each photo missed, where its own target ranks and whether it verifies
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>

#include "recognition/picture_features.h"
#include "recognition/target_index.h"
#include "support/recognition_scenes.h"

namespace {

using namespace arcon;
using Clock = std::chrono::steady_clock;

const cv::Size kTargetSize(480, 360);
const cv::Size kFrame(640, 480);
constexpr uint32_t kDistractorSeedBase = 5'000'000;

long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

struct Query {
    int target = -1;  // the poster shown; -1 for a distractor
    std::vector<uint8_t> jpeg;
    double tilt = 0, coverage = 0, hidden = 0, blur = 0;  // as drawn
};

// Query time is the thread's CPU time: the machine may be shared, and the goal is for one core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs fn(i) for i in [0, n) on a few threads: building the set is not what is measured.
template <typename Fn>
void Parallel(int n, Fn fn) {
    const int threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) fn(i);
        });
    for (auto& th : pool) th.join();
}

// Recall by one drawn condition, in bins of its range.
struct Breakdown {
    const char* name;
    double lo, hi;
    int bins;
    std::vector<int> asked = std::vector<int>(static_cast<size_t>(bins), 0);
    std::vector<int> found = std::vector<int>(static_cast<size_t>(bins), 0);
    void Add(double value, bool ok) {
        const int b = std::clamp(static_cast<int>((value - lo) / (hi - lo) * bins), 0, bins - 1);
        ++asked[b];
        found[b] += ok ? 1 : 0;
    }
    void Print() const {
        std::printf("          recall by %-9s", name);
        for (int b = 0; b < bins; ++b)
            std::printf(" %5.2f-%-5.2f %.2f (%d)", lo + (hi - lo) * b / bins, lo + (hi - lo) * (b + 1) / bins,
                        asked[b] ? static_cast<double>(found[b]) / asked[b] : 0.0, asked[b]);
        std::printf("\n");
    }
};

struct Figures {
    int found = 0, wrong = 0, asked = 0;
    int verified = 0;  // photos whose own target MatchTarget finds, without the index
    int falseMatches = 0, distractors = 0;
    std::vector<double> ms;
    std::vector<double> extractMs;  // of ms, the photo's features
    double Median() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double P95() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    }
    double Mean() const {
        double s = 0;
        for (double m : ms) s += m;
        return ms.empty() ? 0 : s / ms.size();
    }
};

cv::Mat Decode(const std::vector<uint8_t>& jpeg) { return cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE); }

// arcon: the photo's features, then the index. With the target features given, also whether the photo's
// own target is found by verification alone, and recall by condition.
bool explain = false;  // --explain: where a missed photo's own target ranks and whether it verifies

void Explain(const recognition::TargetIndex& index, const recognition::PictureFeatures& features,
             const recognition::PictureFeatures& own, const Query& q) {
    const auto alone = recognition::MatchTarget(features, own);
    const auto viaIndex = index.VerifyOne(features, std::to_string(q.target));
    const auto ranked = index.Rank(features, index.size());
    size_t rank = ranked.size();
    for (size_t i = 0; i < ranked.size(); ++i)
        if (ranked[i].id == std::to_string(q.target)) rank = i;
    // How many of the own target's votes the homography found alone confirms (within 8 photo pixels).
    int votes = 0, underTurn = 0, trueVotes = 0, trueUnderTurn = 0;
    for (const auto& v : index.VotesFor(features, std::to_string(q.target))) {
        ++votes;
        underTurn += v.underBestTurn ? 1 : 0;
        if (!alone) continue;
        const cv::Vec3d p = alone->homography * cv::Vec3d(v.target.x, v.target.y, 1);
        const cv::Point2f miss =
            cv::Point2f(static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2])) - v.query;
        if (miss.dot(miss) > 64) continue;
        ++trueVotes;
        trueUnderTurn += v.underBestTurn ? 1 : 0;
    }
    std::printf("  own votes %d (%d under its best turn), true %d (%d under the best turn)\n", votes,
                underTurn, trueVotes, trueUnderTurn);
    std::printf(
        "  missed %4d: alone %3d inliers, index verify %3d, rank %4zu score %.1f (top %.1f %.1f %.1f) "
        "tilt %.0f cover %.2f hidden %.2f blur %.2f, %d features\n",
        q.target, alone ? alone->inliers : 0, viaIndex ? viaIndex->inliers : 0, rank,
        rank < ranked.size() ? ranked[rank].score : 0.0f, ranked.size() > 0 ? ranked[0].score : 0.0f,
        ranked.size() > 1 ? ranked[1].score : 0.0f, ranked.size() > 2 ? ranked[2].score : 0.0f, q.tilt,
        q.coverage, q.hidden, q.blur, features.descriptors.rows);
}

Figures RunIndex(const recognition::TargetIndex& index, const std::vector<Query>& queries,
                 const std::vector<std::shared_ptr<const recognition::PictureFeatures>>* targets = nullptr) {
    Figures f;
    Breakdown byTilt{"tilt deg", 0, 60, 4}, byCoverage{"coverage", 0.2, 1.0, 4},
        byHidden{"hidden", 0, 0.3, 3}, byBlur{"blur", 0, 1.5, 3};
    for (const auto& q : queries) {
        const cv::Mat grey = Decode(q.jpeg);
        const double start = ThreadCpuMs();
        auto features = recognition::ExtractFeatures(grey, recognition::FeatureRole::Query);
        f.extractMs.push_back(ThreadCpuMs() - start);
        auto found = index.Query(features, 1);
        f.ms.push_back(ThreadCpuMs() - start);
        if (q.target < 0) {
            ++f.distractors;
            f.falseMatches += found.empty() ? 0 : 1;
        } else {
            ++f.asked;
            const bool ok = !found.empty() && found[0].id == std::to_string(q.target);
            if (ok)
                ++f.found;
            else if (!found.empty())
                ++f.wrong;
            if (!ok && explain && targets) Explain(index, features, *(*targets)[q.target], q);
            if (targets) {
                f.verified += recognition::MatchTarget(features, *(*targets)[q.target]) ? 1 : 0;
                byTilt.Add(q.tilt, ok);
                byCoverage.Add(q.coverage, ok);
                byHidden.Add(q.hidden, ok);
                byBlur.Add(q.blur, ok);
            }
        }
    }
    if (targets) {
        std::printf("          own target found by verification alone: %.3f (%d/%d)\n",
                    static_cast<double>(f.verified) / std::max(1, f.asked), f.verified, f.asked);
        for (const Breakdown* b : {&byTilt, &byCoverage, &byHidden, &byBlur}) b->Print();
    }
    return f;
}

// The baseline: OpenCV's ORB at its defaults, every target's descriptors matched by brute force with the
// ratio test, a RANSAC homography for each target with enough matches, the most inliers wins (15 at least).
struct Baseline {
    std::vector<cv::Mat> descriptors;
    std::vector<std::vector<cv::Point2f>> points;
};

int BaselineQuery(const Baseline& b, const cv::Mat& grey, size_t targets) {
    auto orb = cv::ORB::create(1000);
    std::vector<cv::KeyPoint> kp;
    cv::Mat desc;
    orb->detectAndCompute(grey, cv::noArray(), kp, desc);
    if (desc.empty()) return -1;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    int best = -1, bestInliers = 14;
    for (size_t t = 0; t < targets; ++t) {
        if (b.descriptors[t].rows < 2) continue;
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(desc, b.descriptors[t], knn, 2);
        std::vector<cv::Point2f> from, to;
        for (const auto& m : knn)
            if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance) {
                from.push_back(b.points[t][m[0].trainIdx]);
                to.push_back(kp[m[0].queryIdx].pt);
            }
        if (from.size() < 15) continue;
        std::vector<uint8_t> mask;
        cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 6.0, mask);
        if (h.empty()) continue;
        const int inliers = cv::countNonZero(mask);
        if (inliers > bestInliers) {
            bestInliers = inliers;
            best = static_cast<int>(t);
        }
    }
    return best;
}

Figures RunBaseline(const Baseline& b, const std::vector<Query>& queries, size_t targets) {
    Figures f;
    for (const auto& q : queries) {
        const cv::Mat grey = Decode(q.jpeg);
        const double start = ThreadCpuMs();
        const int found = BaselineQuery(b, grey, targets);
        f.ms.push_back(ThreadCpuMs() - start);
        if (q.target < 0) {
            ++f.distractors;
            f.falseMatches += found >= 0 ? 1 : 0;
        } else {
            ++f.asked;
            if (found == q.target)
                ++f.found;
            else if (found >= 0)
                ++f.wrong;
        }
    }
    return f;
}

void Print(const char* who, size_t targets, Figures f) {
    std::printf(
        "%-9s %6zu targets: recall %.3f (%d/%d, %d wrong target first), false matches %.2f%% (%d/%d), "
        "query CPU median %.1f ms, mean %.1f ms, p95 %.1f ms\n",
        who, targets, f.asked ? static_cast<double>(f.found) / f.asked : 0.0, f.found, f.asked, f.wrong,
        f.distractors ? 100.0 * f.falseMatches / f.distractors : 0.0, f.falseMatches, f.distractors,
        f.Median(), f.Mean(), f.P95());
    if (!f.extractMs.empty()) {
        std::sort(f.extractMs.begin(), f.extractMs.end());
        std::printf("          of which the photo's features: median %.1f ms\n",
                    f.extractMs[f.extractMs.size() / 2]);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, withBaseline = true;
    int kTargets = 10'000, photoCount = -1;
    for (int a = 1; a < argc; ++a) {
        const auto count = [&](int lo, int hi) {
            const int n = a + 1 < argc ? std::atoi(argv[++a]) : 0;
            if (n < lo || n > hi) {
                std::fprintf(stderr, "bench_recognition: %s takes a number from %d to %d\n", argv[a - 1], lo,
                             hi);
                std::exit(2);
            }
            return n;
        };
        if (std::strcmp(argv[a], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[a], "--explain") == 0)
            explain = true;
        else if (std::strcmp(argv[a], "--no-baseline") == 0)
            withBaseline = false;
        else if (std::strcmp(argv[a], "--targets") == 0)
            kTargets = count(10, 100'000);
        else if (std::strcmp(argv[a], "--photos") == 0)
            photoCount = count(1, 10'000);
        else {
            std::fprintf(stderr,
                         "usage: bench_recognition [--quick] [--targets N] [--photos N] [--no-baseline] "
                         "[--explain]\n");
            return 2;
        }
    }
    const int kSmall = std::min(1'000, kTargets);
    const int photos = photoCount > 0 ? photoCount : quick ? 100 : 400, distractors = photos;
    // The baseline takes seconds a query at 1,000 targets and over a minute at 10,000: it gets fewer photos.
    const int baselinePhotosSmall = quick ? 10 : 30, baselinePhotosLarge = quick ? 2 : 4;

    std::printf("building %d targets and %d photos...\n", kTargets, photos + distractors);
    std::fflush(stdout);
    const auto buildStart = Clock::now();
    std::vector<std::shared_ptr<const recognition::PictureFeatures>> features(kTargets);
    Baseline baseline;
    baseline.descriptors.resize(kTargets);
    baseline.points.resize(kTargets);
    Parallel(kTargets, [&](int i) {
        const cv::Mat grey = testing::Grey(testing::DrawPoster(static_cast<uint32_t>(i), kTargetSize));
        features[i] = std::make_shared<const recognition::PictureFeatures>(
            recognition::ExtractFeatures(grey, recognition::FeatureRole::Target));
        if (!withBaseline) return;
        auto orb = cv::ORB::create(500);
        std::vector<cv::KeyPoint> kp;
        orb->detectAndCompute(grey, cv::noArray(), kp, baseline.descriptors[i]);
        for (const auto& k : kp) baseline.points[i].push_back(k.pt);
    });
    std::vector<Query> queries(photos + distractors);
    Parallel(photos + distractors, [&](int i) {
        Query& q = queries[i];
        const uint32_t seed = 9'000'000u + static_cast<uint32_t>(i);
        std::mt19937 pick(seed);
        q.target = i < photos ? static_cast<int>(pick() % kSmall) : -1;
        const uint32_t poster = q.target >= 0 ? static_cast<uint32_t>(q.target) : kDistractorSeedBase + i;
        // The photo's noise comes from OpenCV's generator, one per thread: seeded per photo, the set is the
        // same whichever thread draws it.
        cv::theRNG().state = seed;
        testing::Photo photo = testing::TakePhoto(testing::DrawPoster(poster, kTargetSize),
                                                  testing::DrawClutter(seed, kFrame), seed);
        q.jpeg = std::move(photo.jpeg);
        q.tilt = photo.tiltDegrees;
        q.coverage = photo.coverage;
        q.hidden = photo.hidden;
        q.blur = photo.blurSigma;
    });
    std::printf("built in %.0f s\n", std::chrono::duration<double>(Clock::now() - buildStart).count());

    // Measured on one core from here on.
    cv::setNumThreads(1);
    const long rssBefore = RssKiB();
    recognition::TargetIndex index;
    for (int i = 0; i < kSmall; ++i) index.Add(std::to_string(i), features[i]);
    const long rssSmall = RssKiB();
    Figures small = RunIndex(index, queries, &features);
    Print("arcon", static_cast<size_t>(kSmall), small);
    std::printf(
        "          memory: index %.1f MiB (features %.1f MiB), resident growth %.1f MiB (features were made "
        "before)\n",
        index.MemoryBytes() / 1048576.0,
        [&] {
            size_t b = 0;
            for (int i = 0; i < kSmall; ++i) b += features[i]->MemoryBytes();
            return b / 1048576.0;
        }(),
        (rssSmall - rssBefore) / 1024.0);
    std::fflush(stdout);

    Figures base1, large, base10;
    // The baseline's photos: the first `n` photos of targets and the first `n` distractors.
    const auto baselineSet = [&](int n) {
        const int count = std::min(photos, n);
        std::vector<Query> set(queries.begin(), queries.begin() + count);
        set.insert(set.end(), queries.begin() + photos, queries.begin() + photos + count);
        return set;
    };
    if (withBaseline) {
        base1 = RunBaseline(baseline, baselineSet(baselinePhotosSmall), static_cast<size_t>(kSmall));
        Print("baseline", static_cast<size_t>(kSmall), base1);
    }

    if (kTargets > kSmall) {
        const auto addStart = Clock::now();
        for (int i = kSmall; i < kTargets; ++i) index.Add(std::to_string(i), features[i]);
        const double addMs = std::chrono::duration<double, std::milli>(Clock::now() - addStart).count();
        const long rssLarge = RssKiB();
        large = RunIndex(index, queries, explain ? &features : nullptr);
        Print("arcon", static_cast<size_t>(kTargets), large);
        std::printf(
            "          memory: index %.1f MiB, resident growth %.1f MiB; adding %d targets took %.0f ms\n",
            index.MemoryBytes() / 1048576.0, (rssLarge - rssBefore) / 1024.0, kTargets - kSmall, addMs);
        std::fflush(stdout);
        if (withBaseline) {
            base10 = RunBaseline(baseline, baselineSet(baselinePhotosLarge), static_cast<size_t>(kTargets));
            Print("baseline", static_cast<size_t>(kTargets), base10);
        }
    }

    std::printf(
        "\nsummary (goals: recall >= 0.97, false matches <= 0.5%%, <= 50 ms at 1,000, <= 3x that at "
        "10,000)\n");
    std::printf("  arcon   %6d: recall %.3f, false %.2f%%, median %.1f ms", kSmall,
                static_cast<double>(small.found) / std::max(1, small.asked),
                100.0 * small.falseMatches / std::max(1, small.distractors), small.Median());
    if (withBaseline)
        std::printf(" | baseline recall %.3f, median %.1f ms: arcon %.1fx faster",
                    static_cast<double>(base1.found) / std::max(1, base1.asked), base1.Median(),
                    base1.Median() / std::max(1e-9, small.Median()));
    std::printf("\n");
    if (kTargets > kSmall) {
        std::printf("  arcon   %6d: recall %.3f, false %.2f%%, median %.1f ms (%.2fx the %d figure)",
                    kTargets, static_cast<double>(large.found) / std::max(1, large.asked),
                    100.0 * large.falseMatches / std::max(1, large.distractors), large.Median(),
                    large.Median() / std::max(1e-9, small.Median()), kSmall);
        if (withBaseline)
            std::printf(" | baseline median %.1f ms: arcon %.1fx faster", base10.Median(),
                        base10.Median() / std::max(1e-9, large.Median()));
        std::printf("\n");
    }
    return 0;
}
