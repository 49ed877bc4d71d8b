// The viewer: time per frame of a photo (recognition query, pose, drawing) and of a tracked video frame,
// the pose error of the target's corners on the recognition's synthetic photo set, and the frames the
// studio's live preview draws a second from a 640 x 480 clip. Anchors in the same run: a plain OpenCV pose
// (ORB, brute-force matching with a ratio test, RANSAC homography) for the error, detecting every frame
// for the tracking rate, and decoding the clip alone for the live preview.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>

#include "../tests/support/recognition_scenes.h"
#include "platform/graphics/png_codec.h"
#include "recognition/target_index.h"
#include "viewer/live_viewer.h"
#include "viewer/video_reader.h"
#include "viewer/viewer.h"

namespace {

using namespace arcon;

const cv::Size kFrame(640, 480);
const cv::Size kTarget(640, 480);
constexpr int kPhotos = 120;

viewer::ViewContent Content(uint32_t seed) {
    viewer::ViewContent c;
    c.targetName = "bench";
    c.targetPicture = testing::DrawPoster(seed, kTarget);
    viewer::ViewElement single;
    single.kind = layouts::ElementKind::Single;
    single.position = {-200, 150};
    single.scale = 1.5f;
    single.pictures.push_back(testing::DrawPoster(seed + 1, {200, 150}));
    c.elements.push_back(single);
    viewer::ViewElement show;
    show.kind = layouts::ElementKind::Slideshow;
    show.position = {200, 150};
    show.scale = 1.5f;
    show.pictures = {testing::DrawPoster(seed + 2, {200, 150}), testing::DrawPoster(seed + 3, {200, 150})};
    c.elements.push_back(show);
    for (auto [kind, x] :
         {std::pair{layouts::ElementKind::Vk, -300.0f}, {layouts::ElementKind::Telegram, -100.0f}}) {
        viewer::ViewElement link;
        link.kind = kind;
        link.position = {x, -250};
        c.elements.push_back(link);
    }
    viewer::ViewElement text;
    text.kind = layouts::ElementKind::Text;
    text.text = "Добро пожаловать!";
    text.position = {200, -200};
    c.elements.push_back(text);
    return c;
}

// The largest corner error as a share of the true quad's diagonal; 1 when nothing was found.
double CornerShare(const std::optional<cv::Matx33d>& h, const std::vector<cv::Point2f>& truth) {
    if (!h) return 1;
    const viewer::Quad found = viewer::TargetCorners(kTarget, *h);
    const double diagonal = std::max(cv::norm(truth[0] - truth[2]), cv::norm(truth[1] - truth[3]));
    double worst = 0;
    for (size_t i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(found[i] - truth[i]) / diagonal);
    return worst;
}

std::optional<cv::Matx33d> PlainOpenCvPose(const cv::Mat& target, const cv::Mat& grey) {
    static cv::Ptr<cv::ORB> orb = cv::ORB::create(1000);
    std::vector<cv::KeyPoint> kt, kq;
    cv::Mat dt, dq;
    orb->detectAndCompute(target, cv::noArray(), kt, dt);
    orb->detectAndCompute(grey, cv::noArray(), kq, dq);
    if (dt.empty() || dq.empty()) return std::nullopt;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(dt, dq, knn, 2);
    std::vector<cv::Point2f> a, b;
    for (const auto& m : knn)
        if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance) {
            a.push_back(kt[static_cast<size_t>(m[0].queryIdx)].pt);
            b.push_back(kq[static_cast<size_t>(m[0].trainIdx)].pt);
        }
    if (a.size() < 12) return std::nullopt;
    cv::Mat h = cv::findHomography(a, b, cv::RANSAC, 4);
    if (h.empty()) return std::nullopt;
    return cv::Matx33d(h);
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Pose error over the synthetic set: median and 95th percentile of the worst corner, as a share of the
// diagonal, over the photos where each method found the target (how many it found is beside it).
void BM_PoseError(benchmark::State& state) {
    std::vector<double> ours, plain;
    int found = 0, plainFound = 0;
    for (auto _ : state) {
        ours.clear();
        plain.clear();
        found = plainFound = 0;
        for (int i = 0; i < kPhotos; ++i) {
            const uint32_t seed = 1000 + static_cast<uint32_t>(i) * 7;
            const cv::Mat target = testing::DrawPoster(seed, kTarget);
            const testing::Photo photo =
                testing::TakePhoto(target, testing::DrawClutter(seed + 5, kFrame), seed + 9);
            viewer::PoseTracker tracker(target);
            const auto h = tracker.Update(photo.grey);
            if (h) {
                ++found;
                ours.push_back(CornerShare(h, photo.quad));
            }
            // The plain pose has no verification of its own: a fit off by more than 5 % counts as a miss.
            const double share = CornerShare(PlainOpenCvPose(testing::Grey(target), photo.grey), photo.quad);
            if (share < 0.05) {
                ++plainFound;
                plain.push_back(share);
            }
        }
    }
    state.counters["photos"] = kPhotos;
    state.counters["found"] = found;
    state.counters["err_median_pct"] = 100 * Percentile(ours, 0.5);
    state.counters["err_p95_pct"] = 100 * Percentile(ours, 0.95);
    state.counters["plain_opencv_found_5pct"] = plainFound;
    state.counters["plain_opencv_err_median_pct"] = 100 * Percentile(plain, 0.5);
    state.counters["plain_opencv_err_p95_pct"] = 100 * Percentile(plain, 0.95);
}
BENCHMARK(BM_PoseError)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 640 x 480 photo, end to end: the recognition query over an index of targets, the pose, the drawing.
void BM_PhotoEndToEnd(benchmark::State& state) {
    const int targets = static_cast<int>(state.range(0));
    recognition::TargetIndex index;
    for (int i = 0; i < targets; ++i)
        index.Add("t" + std::to_string(i),
                  std::make_shared<const recognition::PictureFeatures>(recognition::ExtractFeatures(
                      testing::Grey(testing::DrawPoster(50'000 + static_cast<uint32_t>(i), {320, 240})),
                      recognition::FeatureRole::Target)));
    viewer::ViewContent content = Content(77);
    index.Add("shown", std::make_shared<const recognition::PictureFeatures>(
                           viewer::MakeTargetModel(content.targetPicture)));
    const testing::Photo photo =
        testing::TakePhoto(content.targetPicture, testing::DrawClutter(3, kFrame), 11,
                           {.maxTiltDegrees = 40, .minCoverage = 0.6, .maxHidden = 0});
    const cv::Mat colour = cv::imdecode(photo.jpeg, cv::IMREAD_COLOR);
    viewer::Viewer v(std::move(content));
    int found = 0;
    for (auto _ : state) {
        const auto query = recognition::ExtractFeatures(photo.grey, recognition::FeatureRole::Query);
        const auto matches = index.Query(query, 1);
        benchmark::DoNotOptimize(matches);
        cv::Mat frame = colour.clone();
        v.Reset();
        found += v.Process(frame, 1).found;
    }
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhotoEndToEnd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// A 640 x 480 video of the target moving slowly: frames a second while tracking (drawing included), and
// the same frames with detection on every frame as the anchor.
void TrackVideo(benchmark::State& state, bool detectEveryFrame) {
    viewer::ViewContent content = Content(91);
    const cv::Mat target = content.targetPicture.clone();
    const cv::Mat background = testing::DrawClutter(4, kFrame);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 60; ++i) {
        const double a = 0.004 * i;
        const cv::Matx33d h(0.7 * std::cos(a), -0.7 * std::sin(a), 90 + i, 0.7 * std::sin(a),
                            0.7 * std::cos(a), 60 + 0.5 * i, 0.00002 * i, 0, 1);
        cv::Mat frame = background.clone();
        cv::Mat warped, mask;
        cv::warpPerspective(target, warped, h, kFrame);
        cv::warpPerspective(cv::Mat(target.size(), CV_8U, cv::Scalar(255)), mask, h, kFrame);
        warped.copyTo(frame, mask);
        frames.push_back(frame);
    }
    viewer::Viewer v(std::move(content));
    size_t at = 0;
    int tracked = 0;
    for (auto _ : state) {
        cv::Mat frame = frames[at % frames.size()].clone();
        if (detectEveryFrame || at % frames.size() == 0) v.Reset();
        const viewer::FrameReport r = v.Process(frame, static_cast<double>(at) / 30);
        tracked += r.step == viewer::PoseStep::Tracked;
        ++at;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tracked_share"] = static_cast<double>(tracked) / static_cast<double>(state.iterations());
}
void BM_TrackingFrame(benchmark::State& state) { TrackVideo(state, false); }
void BM_DetectEveryFrame(benchmark::State& state) { TrackVideo(state, true); }
BENCHMARK(BM_TrackingFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DetectEveryFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// The frames of TrackVideo's scene: the target moving slowly over a cluttered background.
std::vector<cv::Mat> MovingTarget(const cv::Mat& target, int count) {
    const cv::Mat background = testing::DrawClutter(4, kFrame);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        const double a = 0.004 * i;
        const cv::Matx33d h(0.7 * std::cos(a), -0.7 * std::sin(a), 90 + i, 0.7 * std::sin(a),
                            0.7 * std::cos(a), 60 + 0.5 * i, 0.00002 * i, 0, 1);
        cv::Mat frame = background.clone();
        cv::Mat warped, mask;
        cv::warpPerspective(target, warped, h, kFrame);
        cv::warpPerspective(cv::Mat(target.size(), CV_8U, cv::Scalar(255)), mask, h, kFrame);
        warped.copyTo(frame, mask);
        frames.push_back(frame);
    }
    return frames;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The studio's live preview over a 640 x 480 MP4 clip of the printed target: frames decoded, posed, drawn
// and handed over as the window's picture each second, on the preview's own thread with nothing holding it
// to the file's rate; per wall-clock second and per second of the process's CPU time (the load of other
// work on the machine lowers the first, hardly the second). The anchor decodes the same clip alone.
void BM_LivePreview(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("arcon_bench_live_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const cv::Mat target = testing::DrawPoster(91, kTarget);
    const std::string clip = (dir / "print.mp4").string();
    {
        auto writer = viewer::Mp4Writer::Open(clip, kFrame, 30);
        if (!writer) {
            state.SkipWithError(writer.error().message.c_str());
            return;
        }
        for (const cv::Mat& f : MovingTarget(target, 60)) (void)(*writer)->Write(f);
        (void)(*writer)->Finish();
    }
    {
        cv::Mat rgb;
        cv::cvtColor(target, rgb, cv::COLOR_BGR2RGB);
        auto png = graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3,
                                       graphics::RowOrder::TopFirst);
        std::ofstream(dir / "target.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    layouts::Construction construction;
    construction.targetPicture = dir / "target.png";
    for (auto [kind, x] :
         {std::pair{layouts::ElementKind::Vk, -300.0f}, {layouts::ElementKind::Telegram, 100.0f}}) {
        layouts::ConstructionElement e;
        e.kind = kind;
        e.position = {x, -250};
        construction.elements.push_back(e);
    }
    constexpr int kFrames = 240;
    double wall = 0, cpu = 0, decodeWall = 0;
    int64_t found = 0, drawn = 0, decoded = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const auto before = std::chrono::steady_clock::now();
        viewer::LiveViewer live(construction, layouts::LiveInput::VideoFile, clip,
                                viewer::LiveViewer::Pace::AsFastAsPossible);
        // The window's side: it takes the newest picture now and then.
        while (live.framesDrawn() < kFrames && !live.ended()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            benchmark::DoNotOptimize(live.TakePicture());
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        cpu += ProcessCpuSeconds() - cpuBefore;
        drawn += live.framesDrawn();
        found += live.framesWithTarget();

        const auto decodeBefore = std::chrono::steady_clock::now();
        for (int round = 0; round < kFrames / 60; ++round) {
            auto reader = viewer::VideoReader::OpenFile(clip);
            while (reader) {
                auto next = (*reader)->Next();
                if (!next || !*next) break;
                ++decoded;
            }
        }
        decodeWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeBefore).count();
    }
    std::filesystem::remove_all(dir);
    state.counters["frames_drawn_per_s"] = static_cast<double>(drawn) / wall;
    state.counters["frames_per_cpu_s"] = static_cast<double>(drawn) / cpu;
    state.counters["target_share"] =
        static_cast<double>(found) / static_cast<double>(std::max<int64_t>(drawn, 1));
    state.counters["anchor_decode_only_per_s"] = static_cast<double>(decoded) / decodeWall;
}
BENCHMARK(BM_LivePreview)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
