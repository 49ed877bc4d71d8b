#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "recognition/picture_features.h"
#include "recognition/target_index.h"
#include "recognition/target_match.h"
#include "support/recognition_scenes.h"

namespace arcon::recognition {
namespace {

using arcon::testing::DrawClutter;
using arcon::testing::DrawPoster;
using arcon::testing::Grey;
using arcon::testing::PhotoConditions;
using arcon::testing::TakePhoto;

const cv::Size kTargetSize(320, 240);
const cv::Size kFrame(640, 480);

std::shared_ptr<const PictureFeatures> TargetFeatures(uint32_t seed) {
    return std::make_shared<const PictureFeatures>(
        ExtractFeatures(Grey(DrawPoster(seed, kTargetSize)), FeatureRole::Target));
}

PictureFeatures QueryOf(uint32_t targetSeed, uint32_t photoSeed, const PhotoConditions& conditions) {
    auto photo =
        TakePhoto(DrawPoster(targetSeed, kTargetSize), DrawClutter(photoSeed, kFrame), photoSeed, conditions);
    return ExtractFeatures(photo.grey, FeatureRole::Query);
}

double FarthestCorner(const TargetMatch& match, const std::vector<cv::Point2f>& truth) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(match.corners[i] - truth[i]));
    return worst;
}

// Photos of moderate difficulty: each must show its target, with the outline where it was drawn.
TEST(MatchTargetTest, FindsTheTargetInWarpedCompressedPhotosWithItsOutline) {
    PhotoConditions conditions;
    conditions.maxTiltDegrees = 45;
    conditions.minCoverage = 0.6;
    conditions.maxHidden = 0.2;
    for (uint32_t seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        auto target = TargetFeatures(seed);
        auto photo =
            TakePhoto(DrawPoster(seed, kTargetSize), DrawClutter(seed + 100, kFrame), seed + 100, conditions);
        auto match = MatchTarget(ExtractFeatures(photo.grey, FeatureRole::Query), *target);
        ASSERT_TRUE(match.has_value());
        EXPECT_GE(match->inliers, 15);
        EXPECT_LT(FarthestCorner(*match, photo.quad), 8.0);
    }
}

// Small, soft prints: a fifth to a third of the frame's shorter side, blurred, some of them tilted. Their
// features are of a size the target shows only when reduced.
TEST(MatchTargetTest, FindsSmallBlurredPrints) {
    PhotoConditions conditions;
    conditions.maxTiltDegrees = 50;
    conditions.minCoverage = 0.2;
    conditions.maxCoverage = 0.3;
    conditions.maxHidden = 0.1;
    conditions.maxBlurSigma = 1.5;
    const cv::Size large(480, 360);
    int found = 0;
    for (uint32_t seed = 40; seed < 56; ++seed) {
        const cv::Mat poster = DrawPoster(seed, large);
        auto target = ExtractFeatures(Grey(poster), FeatureRole::Target);
        auto photo = TakePhoto(poster, DrawClutter(seed + 100, kFrame), seed + 100, conditions);
        auto match = MatchTarget(ExtractFeatures(photo.grey, FeatureRole::Query), target);
        if (match && FarthestCorner(*match, photo.quad) < 4.0) ++found;
    }
    EXPECT_GE(found, 15) << "of 16";
}

// Ten correspondences place the print but are too few to count; near that placement the query's own
// features decide: many agree where the print is, none where it is not.
TEST(MatchTargetTest, AFewCorrespondencesAreCheckedByMatchingNearThem) {
    PhotoConditions conditions;
    conditions.maxTiltDegrees = 30;
    conditions.minCoverage = 0.5;
    conditions.maxHidden = 0;
    const cv::Mat poster = DrawPoster(61, kTargetSize);
    auto target = ExtractFeatures(Grey(poster), FeatureRole::Target);
    auto photo = TakePhoto(poster, DrawClutter(161, kFrame), 161, conditions);
    const std::vector<cv::Point2f> corners{
        {0, 0},
        {static_cast<float>(kTargetSize.width), 0},
        {static_cast<float>(kTargetSize.width), static_cast<float>(kTargetSize.height)},
        {0, static_cast<float>(kTargetSize.height)}};
    const cv::Mat truth = cv::getPerspectiveTransform(corners, photo.quad);
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < 10; ++i) from.push_back(target.points[i * target.points.size() / 10]);
    cv::perspectiveTransform(from, to, truth);

    const auto shown = ExtractFeatures(photo.grey, FeatureRole::Query);
    EXPECT_FALSE(VerifyCorrespondences(from, to, target).has_value());
    auto match = VerifyCorrespondences(from, to, target, &shown);
    ASSERT_TRUE(match.has_value());
    EXPECT_GE(match->inliers, 18);
    EXPECT_LT(FarthestCorner(*match, photo.quad), 4.0);

    const auto other = QueryOf(62, 162, conditions);
    EXPECT_FALSE(VerifyCorrespondences(from, to, target, &other).has_value());
}

// Prints of a fifth to a third of the frame, tilted by 40 to 60 degrees and most of them blurred: too few
// of their pairs pass the ratio test, but their nearest neighbours agree on one turn and scale; the last
// one is found only by the target's view reduced and blurred the most. Photos of other posters under the
// same conditions match none of these targets.
TEST(MatchTargetTest, FindsSmallSteepPrintsByPairsThatAgreeOnTurnAndScale) {
    const cv::Size large(480, 360);
    struct Case {
        uint32_t photoSeed, poster;
    };
    const Case cases[] = {{9'000'045, 156}, {9'000'262, 857}, {9'000'306, 314},
                          {9'000'314, 479}, {9'000'318, 728}, {9'000'281, 581}};
    std::vector<PictureFeatures> targets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photoSeed);
        const cv::Mat poster = DrawPoster(c.poster, large);
        targets.push_back(ExtractFeatures(Grey(poster), FeatureRole::Target));
        cv::theRNG().state = c.photoSeed;  // the photo's noise
        auto photo = TakePhoto(poster, DrawClutter(c.photoSeed, kFrame), c.photoSeed);
        auto match = MatchTarget(ExtractFeatures(photo.grey, FeatureRole::Query), targets.back());
        ASSERT_TRUE(match.has_value());
        // Found where the print is, though few pairs may place its far corners loosely: the outline found
        // and the true one share at least half of their union.
        const std::vector<cv::Point2f> found(match->corners.begin(), match->corners.end());
        std::vector<cv::Point2f> common;
        const double shared = cv::intersectConvexConvex(found, photo.quad, common);
        const double both = cv::contourArea(found) + cv::contourArea(photo.quad) - shared;
        EXPECT_GT(shared / both, 0.5);
    }
    for (uint32_t seed = 9'000'500; seed < 9'000'510; ++seed) {
        cv::theRNG().state = seed;
        auto photo = TakePhoto(DrawPoster(seed, large), DrawClutter(seed, kFrame), seed);
        const auto shown = ExtractFeatures(photo.grey, FeatureRole::Query);
        for (const auto& target : targets) EXPECT_FALSE(MatchTarget(shown, target).has_value()) << seed;
    }
}

TEST(MatchTargetTest, UnrelatedPhotosAndBlankPicturesMatchNothing) {
    auto target = TargetFeatures(21);
    for (uint32_t other : {22u, 23u, 24u}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(MatchTarget(QueryOf(other, other + 7, {}), *target).has_value());
    }
    cv::Mat blank(kFrame, CV_8UC1, cv::Scalar(128));
    PictureFeatures none = ExtractFeatures(blank, FeatureRole::Query);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(MatchTarget(none, *target).has_value());
    // A picture of the wrong kind is described as having nothing rather than misread.
    EXPECT_TRUE(ExtractFeatures(DrawPoster(21, kTargetSize), FeatureRole::Query).empty());
}

TEST(PictureFeaturesTest, StoredFormRoundTripsAndRefusesDamagedBytes) {
    auto features = TargetFeatures(31);
    ASSERT_GT(features->points.size(), 100u);
    auto bytes = SerializeFeatures(*features);
    auto back = ParseFeatures(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->width, kTargetSize.width);
    EXPECT_EQ(back->height, kTargetSize.height);
    ASSERT_EQ(back->points, features->points);
    EXPECT_EQ(back->angles, features->angles);
    ASSERT_EQ(features->scales.size(), features->points.size());
    EXPECT_EQ(back->scales, features->scales);
    EXPECT_EQ(back->precise, features->precise);
    EXPECT_GT(features->precise, 0u);
    EXPECT_LT(features->precise, features->points.size());
    EXPECT_EQ(cv::norm(back->descriptors, features->descriptors, cv::NORM_HAMMING), 0);

    auto truncated = bytes;
    truncated.pop_back();
    EXPECT_FALSE(ParseFeatures(truncated).has_value());
    auto tooManyPrecise = bytes;
    tooManyPrecise[20] = tooManyPrecise[21] = 0xFF;  // more precise features than features
    EXPECT_FALSE(ParseFeatures(tooManyPrecise).has_value());
    auto otherVersion = bytes;
    otherVersion[4] ^= 0xFF;
    EXPECT_FALSE(ParseFeatures(otherVersion).has_value());
    EXPECT_FALSE(ParseFeatures(std::vector<uint8_t>{'A', 'R'}).has_value());
}

class TargetIndexTest : public ::testing::Test {
protected:
    static std::string Id(uint32_t seed) { return "t" + std::to_string(seed); }
    void AddTargets(uint32_t first, uint32_t count) {
        for (uint32_t s = first; s < first + count; ++s) index_->Add(Id(s), TargetFeatures(s));
    }
    std::vector<std::string> Found(uint32_t targetSeed, uint32_t photoSeed, size_t maxResults = 5) {
        PhotoConditions conditions;
        conditions.maxTiltDegrees = 40;
        conditions.minCoverage = 0.6;
        conditions.maxHidden = 0.15;
        std::vector<std::string> ids;
        for (const auto& r : index_->Query(QueryOf(targetSeed, photoSeed, conditions), maxResults))
            ids.push_back(r.id);
        return ids;
    }
    std::unique_ptr<TargetIndex> index_ = std::make_unique<TargetIndex>();
};

// Enough targets that the vocabulary is learnt twice (at 16 and at 64), with many added after that; and
// the same with words so short that the vocabulary has twice as many of them, as a large index does.
TEST_F(TargetIndexTest, FindsTheRightTargetAmongManyLearntBeforeAndAddedAfterTheVocabulary) {
    for (size_t wordLength : {TargetIndex::kWordLength, size_t{1}}) {
        SCOPED_TRACE(wordLength);
        index_ = std::make_unique<TargetIndex>(wordLength);
        AddTargets(1000, 160);
        ASSERT_EQ(index_->size(), 160u);
        for (uint32_t seed : {1000u, 1077u, 1159u}) {
            SCOPED_TRACE(seed);
            auto ids = Found(seed, seed * 3);
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.front(), Id(seed));
        }
        EXPECT_TRUE(Found(5000, 5001).empty()) << "a poster that is in no database";
    }
}

// A small or steeply slanted print yields few true votes among the photo's features: the index must still
// rank its target first whenever verifying that target alone finds it.
TEST_F(TargetIndexTest, SmallSlantedPrintsThatVerifyAloneAreFoundFirst) {
    AddTargets(3000, 160);
    PhotoConditions hard;
    hard.minCoverage = 0.2;
    hard.maxCoverage = 0.45;
    int verified = 0;
    for (uint32_t photo = 1; photo <= 12; ++photo) {
        const uint32_t seed = 3000 + photo * 13 % 160;
        SCOPED_TRACE(seed);
        const PictureFeatures query = QueryOf(seed, 7000 + photo, hard);
        if (!MatchTarget(query, *TargetFeatures(seed))) continue;
        ++verified;
        auto found = index_->Query(query, 1);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().id, Id(seed));
    }
    EXPECT_GE(verified, 6) << "the photos are meant to be hard, not beyond verification";
}

// Small steep prints that too few pairs through the ratio test verify: ranked among the first, they are
// verified with each query feature's nearest and found.
TEST_F(TargetIndexTest, SmallSteepPrintsRankedFirstAreVerifiedByTheirNearestNeighbours) {
    const cv::Size large(480, 360);
    const std::pair<uint32_t, uint32_t> cases[] = {{9'000'262, 857}, {9'000'220, 23}};  // photo, poster
    for (const auto& [photoSeed, poster] : cases)
        index_->Add(Id(poster), std::make_shared<const PictureFeatures>(
                                    ExtractFeatures(Grey(DrawPoster(poster, large)), FeatureRole::Target)));
    AddTargets(5000, 30);
    for (const auto& [photoSeed, poster] : cases) {
        SCOPED_TRACE(photoSeed);
        cv::theRNG().state = photoSeed;
        auto photo = TakePhoto(DrawPoster(poster, large), DrawClutter(photoSeed, kFrame), photoSeed);
        auto found = index_->Query(ExtractFeatures(photo.grey, FeatureRole::Query), 1);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().id, Id(poster));
    }
}

// Votes count for a placement of the print only where their features' sizes agree with its scale: the
// same photo with every feature told eight times its size no longer gathers agreeing votes.
TEST_F(TargetIndexTest, VotesWhoseFeatureSizesDisagreeWithThePlacementDoNotCount) {
    AddTargets(4000, 20);
    PhotoConditions easy;
    easy.maxTiltDegrees = 20;
    easy.minCoverage = 0.6;
    const PictureFeatures query = QueryOf(4007, 41, easy);
    auto scoreOf = [&](const PictureFeatures& q) {
        for (const auto& r : index_->Rank(q, index_->size()))
            if (r.id == Id(4007)) return r.score;
        return 0.0f;
    };
    auto ranked = index_->Rank(query, 1);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked.front().id, Id(4007));
    EXPECT_GE(ranked.front().score, 8.0f);

    PictureFeatures wrongSizes = query;
    ASSERT_EQ(wrongSizes.scales.size(), wrongSizes.points.size());
    for (auto& size : wrongSizes.scales) size = static_cast<uint8_t>(std::min(255, size + 48));
    EXPECT_LE(scoreOf(wrongSizes), 2.0f);
}

// A feature close to descriptors of many targets tells little about any of them: a photo of a small
// print beside a large emblem that many other posters carry ranks the print's target first, although more
// of the emblem's votes agree on one placement in each of those posters than of the print's in its own.
TEST_F(TargetIndexTest, VotesOfFeaturesThatManyTargetsShareCountForLittle) {
    const cv::Mat emblem = DrawPoster(77, cv::Size(120, 90));
    for (uint32_t s = 6000; s < 6040; ++s) {
        cv::Mat poster = DrawPoster(s, kTargetSize);
        emblem.copyTo(poster(cv::Rect(static_cast<int>(s % 7) * 25, static_cast<int>(s % 5) * 25, 120, 90)));
        index_->Add(Id(s), std::make_shared<const PictureFeatures>(
                               ExtractFeatures(Grey(poster), FeatureRole::Target)));
    }
    AddTargets(6100, 10);
    cv::Mat photo = DrawClutter(6200, kFrame);
    cv::Mat large, small;
    cv::resize(emblem, large, cv::Size(280, 210), 0, 0, cv::INTER_AREA);
    large.copyTo(photo(cv::Rect(20, 40, 280, 210)));
    cv::resize(DrawPoster(6105, kTargetSize), small, cv::Size(128, 96), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(), 1.5);
    small.copyTo(photo(cv::Rect(400, 300, 128, 96)));
    const auto ranked = index_->Rank(ExtractFeatures(Grey(photo), FeatureRole::Query), 3);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked.front().id, Id(6105));
}

TEST_F(TargetIndexTest, RemovedAndReplacedTargetsAreNoLongerFound) {
    AddTargets(2000, 20);
    ASSERT_EQ(Found(2005, 77), std::vector<std::string>{Id(2005)});
    EXPECT_TRUE(index_->Remove(Id(2005)));
    EXPECT_FALSE(index_->Remove(Id(2005)));
    EXPECT_TRUE(Found(2005, 77).empty());

    // The id of 2006 now stands for the picture of 2099: found by the new picture, not the old one.
    index_->Add(Id(2006), TargetFeatures(2099));
    EXPECT_EQ(index_->size(), 19u);
    EXPECT_TRUE(Found(2006, 78).empty());
    EXPECT_EQ(Found(2099, 79), std::vector<std::string>{Id(2006)});
}

}  // namespace
}  // namespace arcon::recognition
