/*
 * Checks pose finding, drawing and the arithmetic behind them against scenes whose true homography
 * is known. Most image tests warp a target into a frame, run Viewer or PoseTracker on it and
 * compare corners with TargetCorners under the true matrix, with tolerances relative to the
 * print's diagonal. The rest pin down the area mapping, element corners, slideshow timing and the
 * reading of a flat package with tables and small inputs. Viewer draws into the frame it is given,
 * so tests that need the untouched photo clone it first.
 */
#include "viewer/viewer.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "layouts/construction_area.h"
#include "viewer/viewer_scenes.h"

namespace arcon::viewer {
namespace {

using layouts::ElementKind;
using testing::CornerError;
using testing::Pose;
using testing::Solid;
using testing::TexturedPicture;
using testing::WarpedInto;

const cv::Scalar kMagenta(255, 0, 255);

// A landscape target with one single picture, placed where the construction area puts it.
ViewContent SinglePictureContent() {
    ViewContent c;
    c.targetId = "t1";
    c.targetName = "Озеро";
    c.targetPicture = TexturedPicture({800, 600}, 7);
    ViewElement single;
    single.kind = ElementKind::Single;
    single.position = {-200, 150};
    single.scale = 1.5f;
    single.pictures.push_back(Solid({100, 100}, kMagenta));
    c.elements.push_back(single);
    return c;
}

// Under perspective the mean of the corners is not exactly the image of the centre, so comparisons
// with a projected centre need some tolerance.
cv::Point2f Centre(const Quad& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25f; }

struct PoseCase {
    const char* name;
    double degrees;
    double tilt;
    double cover;
};

class WarpedPhoto : public ::testing::TestWithParam<PoseCase> {};

TEST_P(WarpedPhoto, CornersWithinOnePercentAndSinglePictureWhereTheConstructionPutIt) {
    const PoseCase& p = GetParam();
    ViewContent content = SinglePictureContent();
    const cv::Size picture = content.targetPicture.size();
    const cv::Size frameSize(960, 720);
    const cv::Matx33d truth = Pose(picture, frameSize, p.degrees, p.tilt, p.cover);
    cv::Mat frame = WarpedInto(content.targetPicture, truth, frameSize, 99);
    // A slight blur softens the hard edges of the warp, as a lens would.
    cv::GaussianBlur(frame, frame, {0, 0}, 0.8);
    const cv::Mat before = frame.clone();

    // The content is moved away here, so the picture's size and the warped frame had to be taken
    // from it earlier.
    Viewer viewer(std::move(content));
    const FrameReport report = viewer.Process(frame, 0);
    ASSERT_TRUE(report.found);
    // A new viewer has no earlier pose to follow, so its first find must be a detection.
    EXPECT_EQ(report.step, PoseStep::Detected);

    const Quad expected = TargetCorners(picture, truth);
    // Corners 0 and 2 are opposite. Measuring against the diagonal keeps the demand equally strict
    // for large and small prints.
    const double diagonal = cv::norm(expected[0] - expected[2]);
    EXPECT_LT(CornerError(report.corners, expected), 0.01 * diagonal);

    // The single picture sits over the point of the target picture under its area position.
    ASSERT_EQ(report.drawn.size(), 1u);
    EXPECT_EQ(report.drawn[0].kind, ElementKind::Single);
    // The 800 x 600 picture fills the area's width: 0.8 pixels a unit, its top edge at y = 375.
    const engine::Vector2 at{(-200 + 500) * 0.8f, (375 - 150) * 0.8f};
    // The point is (240, 180) in the target picture. The homography gives homogeneous coordinates,
    // so the result has to be divided by its third component to become a frame pixel.
    const cv::Vec3d c = truth * cv::Vec3d(at.x, at.y, 1);
    const cv::Point2f truthCentre(static_cast<float>(c[0] / c[2]), static_cast<float>(c[1] / c[2]));
    EXPECT_LT(cv::norm(Centre(report.drawn[0].quad) - truthCentre), 0.01 * diagonal);
    // The centre is deep inside a solid element, so exact magenta is expected, with no blending
    // from its edges.
    const cv::Vec3b shown = frame.at<cv::Vec3b>(cv::Point(truthCentre));
    EXPECT_EQ(shown, cv::Vec3b(255, 0, 255));
    // Beside the element the photo is untouched.
    const cv::Point away(Centre(expected) + (Centre(expected) - truthCentre));
    // The pixel mirrors the element through the print's centre: from about (240, 180) to about
    // (560, 420) in the target picture, still on the print but clear of the element.
    EXPECT_EQ(frame.at<cv::Vec3b>(away), before.at<cv::Vec3b>(away));
}

// The poses include a steep tilt and a small print turned almost upside down. The names become
// part of the test names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Poses, WarpedPhoto,
                         ::testing::Values(PoseCase{"Frontal", 0, 0, 0.8}, PoseCase{"Turned", 35, 0, 0.7},
                                           PoseCase{"Tilted", -10, 45, 0.9},
                                           PoseCase{"Small", 170, 20, 0.45}),
                         [](const auto& info) { return std::string(info.param.name); });

// Light that changes across the photo (a lamp to one side) is not movement: the corners stay as close as
// under even light.
TEST(Viewer, UnevenLightDoesNotMoveTheCorners) {
    const cv::Mat target = TexturedPicture({800, 600}, 41);
    const cv::Size frameSize(640, 480);
    // A gain of 1.0 makes the light factor 1 everywhere and serves as the even case.
    for (const double gain : {1.0, 1.7}) {
        SCOPED_TRACE(gain);
        const cv::Matx33d truth = Pose(target.size(), frameSize, 25, 35, 0.5);
        cv::Mat frame = WarpedInto(target, truth, frameSize, 17);
        // Each column gets one factor, growing from 1 / gain at the left towards gain at the
        // right: with 1.7, from about 0.59 to almost 1.7.
        cv::Mat light(frameSize, CV_32FC3);
        for (int x = 0; x < frameSize.width; ++x)
            light.col(x).setTo(cv::Scalar::all(1 / gain + (gain - 1 / gain) * x / frameSize.width));
        // The multiplication needs both matrices in the same type. Converting back to bytes
        // afterwards clips at 255, so bright spots on the lit side lose detail.
        frame.convertTo(frame, CV_32FC3);
        frame = frame.mul(light);
        frame.convertTo(frame, CV_8UC3);
        cv::GaussianBlur(frame, frame, {0, 0}, 1.2);
        // The tracker is used directly, without content to draw, and is new for each gain, so no
        // pose carries over.
        PoseTracker tracker(target);
        const auto h = tracker.Update(frame);
        ASSERT_TRUE(h);
        const Quad expected = TargetCorners(target.size(), truth);
        EXPECT_LT(CornerError(TargetCorners(target.size(), *h), expected),
                  0.003 * cv::norm(expected[0] - expected[2]));
    }
}

// A print seen small (120 to 200 pixels across), blurred and noisy, as a phone sees a poster across a
// room: its corners within half a percent of its diagonal all the same.
TEST(Viewer, SmallPrintsKeepTheirCornersWithinHalfAPercent) {
    const cv::Mat target = TexturedPicture({800, 600}, 43);
    const cv::Size frameSize(640, 480);
    // The generator lives outside the loop: each size gets different grain, yet a whole run
    // repeats exactly.
    cv::RNG noise(7);
    // The larger extent of the print is cover times 480, so 120, 144 and 192 pixels.
    for (const double cover : {0.25, 0.3, 0.4}) {
        SCOPED_TRACE(cover);
        const cv::Matx33d truth = Pose(target.size(), frameSize, -20, 40, cover);
        cv::Mat frame = WarpedInto(target, truth, frameSize, 23);
        cv::GaussianBlur(frame, frame, {0, 0}, 1.0);
        // Signed, because the noise has mean 0 and goes below zero; the sum is then clipped to 0
        // to 255 when it is stored as bytes.
        cv::Mat grain(frame.size(), CV_16SC3);
        noise.fill(grain, cv::RNG::NORMAL, 0, 6);
        cv::Mat noisy;
        cv::add(frame, grain, noisy, cv::noArray(), CV_8UC3);
        PoseTracker tracker(target);
        const auto h = tracker.Update(noisy);
        ASSERT_TRUE(h);
        const Quad expected = TargetCorners(target.size(), truth);
        const double diagonal = cv::norm(expected[0] - expected[2]);
        EXPECT_LT(CornerError(TargetCorners(target.size(), *h), expected), 0.005 * diagonal);
    }
}

TEST(Viewer, UnknownPictureDrawsNothing) {
    Viewer viewer(SinglePictureContent());
    cv::Mat frame = TexturedPicture({960, 720}, 12345);
    const cv::Mat before = frame.clone();
    const FrameReport report = viewer.Process(frame, 0);
    EXPECT_FALSE(report.found);
    EXPECT_TRUE(report.drawn.empty());
    // The largest channel difference must be 0: a missed target may not leave a trace in the
    // frame.
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0);
    const std::string json = FrameReportJson(viewer.content(), report, std::nullopt);
    EXPECT_NE(json.find("\"found\":false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"corners\":null"), std::string::npos) << json;
}

TEST(Viewer, TracksAcrossFramesAndRedetectsAfterLosingTheTarget) {
    ViewContent content = SinglePictureContent();
    // The content is moved into the viewer below, while the loop still needs the target to build
    // its frames.
    const cv::Mat target = content.targetPicture.clone();
    const cv::Size frameSize(640, 480);
    Viewer viewer(std::move(content));
    std::vector<PoseStep> steps;
    for (int i = 0; i < 6; ++i) {
        // The target drifts and turns a little from frame to frame; frame 3 shows something else.
        const cv::Matx33d truth = cv::Matx33d(1, 0, 4.0 * i, 0, 1, 2.0 * i, 0, 0, 1) *
                                  Pose(target.size(), frameSize, 2.0 * i, 10, 0.7);
        cv::Mat frame = i == 3 ? TexturedPicture(frameSize, 5) : WarpedInto(target, truth, frameSize, 99);
        // Times are those of a clip with 25 frames a second.
        const FrameReport r = viewer.Process(frame, i / 25.0);
        steps.push_back(r.step);
        // The unrelated frame has no true pose to compare with; its step is checked in the list at
        // the end.
        if (i == 3) continue;
        ASSERT_TRUE(r.found) << "frame " << i;
        const Quad expected = TargetCorners(target.size(), truth);
        EXPECT_LT(CornerError(r.corners, expected), 0.01 * cv::norm(expected[0] - expected[2]))
            << "frame " << i;
    }
    // Losing the target drops the old pose, so frame 4 must be detected afresh although the print
    // is almost where it was. Frame 5 can be tracked again.
    EXPECT_EQ(steps, (std::vector<PoseStep>{PoseStep::Detected, PoseStep::Tracked, PoseStep::Tracked,
                                            PoseStep::Lost, PoseStep::Detected, PoseStep::Tracked}));
}

TEST(ConstructionArea, MapsAreaPointsOntoTheFittedPicture) {
    // The scale is the picture's longer side over 1000, and y changes direction. For 500 x 500
    // that is 0.5 pixels a unit, so (100, 100) becomes (250 + 50, 250 - 50) = (300, 200). Points
    // outside the picture are not clamped: (0, 500) on 1200 x 900 gives y = 450 - 600 = -150.
    struct Case {
        engine::Vector2 picture;
        engine::Vector2 area;
        engine::Vector2 pixel;
    };
    // A landscape picture fills the width (1000 units = 1200 px), a portrait one the height.
    const Case cases[] = {
        {{1200, 900}, {0, 0}, {600, 450}},       {{1200, 900}, {-500, 375}, {0, 0}},
        {{1200, 900}, {500, -375}, {1200, 900}}, {{1200, 900}, {0, 500}, {600, -150}},
        {{600, 1200}, {250, -500}, {600, 1200}}, {{600, 1200}, {-250, 500}, {0, 0}},
        {{500, 500}, {100, 100}, {300, 200}},
    };
    for (const Case& c : cases) {
        const engine::Vector2 p = layouts::AreaToTargetPicture(c.area, c.picture);
        EXPECT_NEAR(p.x, c.pixel.x, 1e-3) << c.picture.x << "x" << c.picture.y << " at " << c.area.x;
        EXPECT_NEAR(p.y, c.pixel.y, 1e-3) << c.picture.x << "x" << c.picture.y << " at " << c.area.y;
    }
}

TEST(ElementQuad, RotatesCounterClockwiseAndScalesAboutThePosition) {
    ViewElement e;
    // In the picture this is pixel (600, 500), the point about which the element turns.
    e.position = {100, 0};
    // Half of the element's usual 120 x 120 units, so the corners lie 30 units from the centre
    // along each axis.
    e.scale = 0.5f;
    e.rotation = 90;
    // A square 1000 px picture: one area unit is one pixel, y flipped.
    const Quad q = ElementQuadInPicture(e, {1000, 1000});
    // The unrotated top-left corner (-30, 30) turns to (-30, -30): below and left of the centre.
    EXPECT_NEAR(q[0].x, 600 - 30, 1e-3);
    EXPECT_NEAR(q[0].y, 500 + 30, 1e-3);
    // The opposite corner goes from (30, -30) to (30, 30), right of and above the centre. Checking
    // it too rules out a quad that is merely shifted.
    EXPECT_NEAR(q[2].x, 600 + 30, 1e-3);
    EXPECT_NEAR(q[2].y, 500 - 30, 1e-3);
}

TEST(Slideshow, FadeTimingOfTheCycle) {
    // The first slide starts fully visible and fades out by 3 s. From then on a slide takes 8 s, 4
    // fading in and 4 fading out, so slide 1 peaks at 7 s and slide 2 starts at 11 s; at 19 s the
    // index wraps to 0. A single slide fades in and out with index 0, and a count of zero gives
    // index 0 at full alpha.
    struct Case {
        double seconds;
        size_t count;
        size_t index;
        float alpha;
    };
    const Case cases[] = {
        {0, 3, 0, 1},  {1.5, 3, 0, 0.5f}, {3, 3, 1, 0},  {5, 3, 1, 0.5f}, {7, 3, 1, 1},  {9, 3, 1, 0.5f},
        {11, 3, 2, 0}, {19, 3, 0, 0},     {23, 3, 0, 1}, {11, 1, 0, 0},   {15, 1, 0, 1}, {7, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const SlidePhase p = SlideshowPhaseAt(c.seconds, c.count);
        EXPECT_EQ(p.index, c.index) << c.seconds << " s, " << c.count << " slides";
        EXPECT_NEAR(p.alpha, c.alpha, 1e-5) << c.seconds << " s, " << c.count << " slides";
    }
}

// Has a picture for id 7 and answers any other id with an error, so one package can exercise both
// outcomes.
class FailingPictures : public PictureSource {
public:
    Result<cv::Mat> Picture(int32_t id) override {
        if (id == 7) return Solid({10, 10}, kMagenta);
        return Fail(ErrorCode::NotFound, "no picture " + std::to_string(id));
    }
};

TEST(FlatPackage, ElementsWithTheirPicturesAndPlaceholdersForMissingOnes) {
    auto package = ReadFlatPackage(
        R"({"target_id":3,"singlePicture":true,"singlePictureId":7,"singlePicturePosition":{"x":-10,"y":20},)"
        R"("singlePictureScale":1.5,"singleRotation":30,"slideShow":true,"slideShowIdList":[7,8],)"
        R"("slideShowPosition":{"x":0,"y":0},"slidePictureScale":2,"gameBasket":true,"gameBaskerScale":1,)"
        R"("vk":true,"vkLink":"https://vk.com/x","vkLinkPosition":{"x":12,"y":-40},"vkScale":1.5,"vkRotation":330})");
    ASSERT_TRUE(package) << package.error().message;
    FailingPictures pictures;
    const std::vector<ViewElement> elements = ElementsFromPackage(*package, pictures);
    // The elements come in a fixed order, not that of the JSON keys: vk is last in the text and
    // first here. The basket has no position in the package and still yields an element.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].kind, ElementKind::Vk);
    EXPECT_EQ(elements[0].link, "https://vk.com/x");
    EXPECT_FLOAT_EQ(elements[0].rotation, 330);
    EXPECT_EQ(elements[1].kind, ElementKind::Single);
    EXPECT_FLOAT_EQ(elements[1].position.x, -10);
    ASSERT_EQ(elements[1].pictures.size(), 1u);
    EXPECT_FALSE(elements[1].pictures[0].empty());
    EXPECT_EQ(elements[2].kind, ElementKind::Slideshow);
    ASSERT_EQ(elements[2].pictures.size(), 2u);
    // Picture 8 failed to load but keeps its place as an empty matrix, so the slide count and the
    // timing built on it do not change.
    EXPECT_TRUE(elements[2].pictures[1].empty());
    EXPECT_EQ(elements[3].kind, ElementKind::Basket);

    // A missing picture is drawn as a framed placeholder, not left out.
    ViewContent content;
    content.targetPicture = Solid({1000, 1000}, {0, 0, 0});
    ViewElement missing = elements[2];
    // With the missing picture as the sole slide, second 0 shows it at full alpha, so the
    // placeholder is not faded.
    missing.pictures = {cv::Mat()};
    content.elements.push_back(missing);
    ContentRenderer renderer(content);
    cv::Mat frame = Solid({1000, 1000}, {0, 0, 0});
    // The identity makes frame pixels equal picture pixels, so the element at area position (0, 0)
    // is centred on (500, 500).
    const std::vector<DrawnElement> drawn = renderer.Draw(frame, cv::Matx33d::eye(), 0);
    ASSERT_EQ(drawn.size(), 1u);
    // The frame was black, so a bright value at the centre can come only from the placeholder's
    // fill.
    EXPECT_GT(frame.at<cv::Vec3b>(500, 500)[0], 200);
}

}  // namespace
}  // namespace arcon::viewer
