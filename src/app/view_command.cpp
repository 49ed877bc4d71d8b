/*
 * Draws a target's content into a photo, a video file or a camera's pictures, and delivers the
 * result as PNG or MP4, as JSON reports on stdout, or in a window. View checks the arguments,
 * builds one ContentFinder and hands it to ViewPhoto or ViewVideo. The finder supplies the content
 * for a frame, and a viewer::Viewer made from that content draws into the same picture that is
 * then written or shown. Messages go to stderr, so stdout holds only the reports. A failure in any
 * step ends the command through Exit.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <fmt/core.h>
#include <opencv2/imgproc.hpp>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/window_commands.h"
#include "layouts/construction_file.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/png_codec.h"
#include "platform/net/http_client.h"
#include "viewer/content_server_source.h"
#include "viewer/video_reader.h"
#include "viewer/viewer.h"
#include "vws/vwq_client.h"

namespace arcon::app {

namespace {

// Flushing stdout first keeps reports already printed ahead of the message when both streams go to
// the same place.
[[noreturn]] void Exit(int code, const std::string& message) {
    std::fflush(stdout);
    fmt::print(stderr, "arcon view: {}\n", message);
    ExitWith(code);
}

// Set by the SIGINT handler in ViewVideo and read by its frame loop. It is atomic because the
// signal can arrive at any point of that loop.
std::atomic<bool> interrupted{false};

// Decides by the first 16 bytes, not by the file's name, so a PNG with another extension is still
// a photo. A shorter file gives a shorter head, and one that cannot be opened gives an empty one.
bool IsPhoto(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(16);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return graphics::LooksLikePng(head) || graphics::LooksLikeJpeg(head);
}

// Compares the whole extension in lower case, so "OUT.PNG" matches ".png". The suffix must
// therefore be given in lower case with its dot. A file named just ".png" has no extension and
// does not match.
bool EndsWith(const std::string& path, std::string_view suffix) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == suffix;
}

// OpenCV keeps pixels as blue, green, red and the encoder is given red, green, blue. The
// conversion also yields a matrix without gaps between rows, which the length total() * 3 relies
// on.
Result<void> WritePng(const std::string& path, const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    auto png =
        graphics::EncodePng({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3, graphics::RowOrder::TopFirst);
    if (!png) return std::unexpected(png.error());
    return fs::WriteText(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// A window that shows the frames as they come, scaled to fit; closing it or Escape ends the view.
class LiveWindow {
public:
    // The object is created only after the video subsystem has started, because its destructor
    // quits that subsystem. From then on an early return needs no clean-up of its own: the
    // destructor frees whatever had been made.
    static Result<std::unique_ptr<LiveWindow>> Open(cv::Size size, const std::string& title) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail(ErrorCode::Unsupported, SDL_GetError());
        std::unique_ptr<LiveWindow> w(new LiveWindow());
        w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      size.width, size.height, SDL_WINDOW_RESIZABLE);
        if (w->window_ == nullptr) return Fail(ErrorCode::Unsupported, SDL_GetError());
        w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_PRESENTVSYNC);
        // Where no renderer with vertical sync can be had, drawing in software still gives a
        // window.
        if (w->renderer_ == nullptr) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
        if (w->renderer_ == nullptr) return Fail(ErrorCode::Unsupported, SDL_GetError());
        // Drawing uses the picture's own coordinates; SDL scales them to the window and keeps the
        // proportions when the user resizes it.
        SDL_RenderSetLogicalSize(w->renderer_, size.width, size.height);
        return w;
    }
    // Frees in the reverse order of creation, since a texture belongs to its renderer and the
    // renderer to its window.
    ~LiveWindow() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Shows the frame; false once the user closed the window.
    bool Show(const cv::Mat& bgr) {
        // Waiting events are handled before drawing, so a request to close is noticed when the
        // next frame arrives, and that frame is not drawn.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return false;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) return false;
        }
        // The texture is kept from frame to frame and made anew only for the first frame or when
        // the picture's size changes. The logical size has to follow it, or the new picture would
        // be stretched to the old proportions.
        if (texture_ == nullptr || bgr.cols != width_ || bgr.rows != height_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING,
                                         bgr.cols, bgr.rows);
            width_ = bgr.cols;
            height_ = bgr.rows;
            SDL_RenderSetLogicalSize(renderer_, width_, height_);
        }
        // With no texture there is nothing to draw, so the caller is told to stop just as if the
        // window had been closed.
        if (texture_ == nullptr) return false;
        // The matrix's own step is passed as the row length, so rows with padding at their end are
        // read correctly.
        SDL_UpdateTexture(texture_, nullptr, bgr.data, static_cast<int>(bgr.step));
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        return true;
    }
    // Keeps the last frame up until the user closes the window.
    void Wait() {
        SDL_Event e;
        while (SDL_WaitEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) return;
            // Resizing or uncovering the window can lose what was drawn. The last texture still
            // holds the picture, so it is drawn again without a new frame.
            if (e.type == SDL_WINDOWEVENT) {
                SDL_RenderClear(renderer_);
                SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
                SDL_RenderPresent(renderer_);
            }
        }
    }

private:
    // Private, so a window is made only through Open, which can report a failure.
    LiveWindow() = default;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The size of the current texture, against which Show compares each new frame.
    int width_ = 0;
    int height_ = 0;
};

void SayNotFound(const viewer::ViewContent& content, std::optional<int> frame) {
    if (frame)
        fmt::print(stderr, "arcon view: frame {}: the target \"{}\" is not in the picture; nothing drawn\n",
                   *frame, content.targetName);
    else
        fmt::print(stderr, "arcon view: the target \"{}\" is not in the picture; nothing drawn\n",
                   content.targetName);
}

// The query service takes JPEGs of at most 512 KiB and 2.1 megapixels; a frame is sent at most this size
// on its longer side, at a quality that fits.
constexpr int kQuerySide = 1280;
constexpr size_t kQueryBytes = size_t{512} * 1024;

Result<std::string> QueryJpeg(const cv::Mat& bgr) {
    cv::Mat rgb;
    const double scale = std::min(1.0, static_cast<double>(kQuerySide) / std::max(bgr.cols, bgr.rows));
    cv::resize(bgr, rgb, {}, scale, scale, cv::INTER_AREA);
    cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
    // Tries the best quality first and returns the first result that fits. Only when quality 50 is
    // still too large does the frame fail.
    for (int quality : {85, 70, 50}) {
        auto jpeg = graphics::EncodeJpeg({rgb.data, rgb.total() * 3}, rgb.cols, rgb.rows, 3,
                                         graphics::RowOrder::TopFirst, quality);
        if (!jpeg) return std::unexpected(jpeg.error());
        if (jpeg->size() <= kQueryBytes) return std::string(jpeg->begin(), jpeg->end());
    }
    return Fail(ErrorCode::TooLarge, "the frame does not fit the query service's 512 KiB as JPEG");
}

// Where the content comes from: a construction file, or the recognition service and the content server
// (the configured ones, else the embedded local services).
class ContentFinder {
public:
    // There are two ways through. With a construction file the content is fixed here and the
    // constructor returns before any settings are read or services started, leaving vwq_ and
    // server_ null. Otherwise it prepares the query client and the content source that Find needs.
    explicit ContentFinder(const ViewOptions& o) : sink_(CommandLogSink::Verbose(o.verbose)) {
        if (!o.construction.empty()) {
            auto construction = layouts::LoadConstruction(o.construction);
            if (!construction) Exit(kExitFailure, o.construction + ": " + construction.error().message);
            auto content = viewer::ContentFromConstruction(*construction);
            if (!content) Exit(kExitFailure, o.construction + ": " + content.error().message);
            fixed_ = std::move(*content);
            return;
        }
        auto loaded = LoadCommandSettings(o.configFile);
        if (!loaded) Exit(kExitUsage, loaded.error().message);
        const settings::Settings& s = *loaded;
        // Without keys the endpoint is replaced by the embedded service's below, so a configured
        // address would be dropped without a word. The command stops instead.
        if (!s.HasVwsClientKeys() && !s.vwqUrl.empty())
            Exit(kExitUsage,
                 "ARCON_VWQ_URL is set but the client keys are not: set ARCON_VWS_CLIENT_ACCESS_KEY and "
                 "ARCON_VWS_CLIENT_SECRET_KEY, or unset ARCON_VWQ_URL to use the embedded local service");
        vws::VwqEndpoint endpoint{s.VwqAddress(), s.vwsClientAccessKey, s.vwsClientSecretKey};
        std::string contentUrl = s.contentUrl;
        std::string login = s.contentLogin;
        std::string password = s.contentPassword;
        // Either half can be missing on its own. With client keys set but no content address,
        // queries still go to the configured service and only the content comes from the embedded
        // one.
        if (!s.HasVwsClientKeys() || contentUrl.empty()) {
            const std::string dataDir = DataFolder(o.dataDir, s);
            auto started = StartEmbeddedServices(dataDir);
            if (!started)
                Exit(kExitFailure, "the embedded local services did not start: " + started.error().message);
            local_ = std::move(*started);
            if (!s.HasVwsClientKeys())
                endpoint = {local_->QueryUrl(), local_->credentials().clientAccessKey,
                            local_->credentials().clientSecretKey};
            if (contentUrl.empty()) {
                contentUrl = local_->ContentUrl();
                login = local_->credentials().login;
                password = local_->credentials().password;
            }
            Notice(fmt::format(
                "{} configured; using the embedded local services (query {}, content {}, data in {})",
                !s.HasVwsClientKeys() && s.contentUrl.empty()
                    ? "no client keys or content server address"
                    : (!s.HasVwsClientKeys() ? "no VWS client keys" : "no content server address"),
                endpoint.url, contentUrl, dataDir));
        }
        // The settings' bounds are applied first and then copied, because http_ is a client of its
        // own beside the shared one.
        ApplyNetworkBounds(s);
        http_.SetBounds(net::HttpClient::Shared().bounds());
        vwq_ = std::make_unique<vws::VwqClient>(endpoint);
        vwq_->SetHttpClient(&http_);
        server_ = std::make_unique<viewer::ContentServerSource>(contentUrl, login, password, http_);
    }
    ~ContentFinder() {
        if (local_) local_->Stop();
    }
    ContentFinder(const ContentFinder&) = delete;
    ContentFinder& operator=(const ContentFinder&) = delete;

    // Fixed content never changes, so ViewVideo asks this before it gives up a viewer to query
    // again.
    bool recognising() const { return !fixed_; }

    // The content shown in `frame`: the construction's, or that of the target the service recognises in
    // it; none when it recognises none. An error when a service fails or the match cannot be shown.
    Result<std::optional<viewer::ViewContent>> Find(const cv::Mat& frame) {
        // Returns a copy, so the caller may move the content out and fixed_ stays filled for a
        // later call.
        if (fixed_) return fixed_;
        auto jpeg = QueryJpeg(frame);
        if (!jpeg) return std::unexpected(jpeg.error());
        vws::VwqQuery query;
        query.image = std::move(*jpeg);
        auto answer = vwq_->Query(query);
        if (!answer) return std::unexpected(Error(answer.error().code, answer.error().message));
        // Nothing recognised is an ordinary answer, an empty optional, which callers tell apart
        // from an error.
        if (answer->results.empty()) return std::nullopt;
        // Only the first match is used. When it carries no data, the name is left empty and there
        // is no metadata.
        const vws::VwqMatch& best = answer->results.front();
        viewer::QueryMatch match{best.targetId, best.data ? best.data->name : std::string(),
                                 best.data ? best.data->metadataBase64 : std::nullopt};
        auto content = viewer::ContentFromMatch(match, *server_);
        if (!content) return std::unexpected(content.error());
        return std::optional<viewer::ViewContent>(std::move(*content));
    }

private:
    CommandLogSink sink_;
    std::optional<viewer::ViewContent> fixed_;
    std::unique_ptr<local_services::LocalServices> local_;
    // Both vwq_ and server_ are given this client, so it is declared before them: members are
    // destroyed in reverse order, and it must outlive its users.
    net::HttpClient http_;
    std::unique_ptr<vws::VwqClient> vwq_;
    std::unique_ptr<viewer::ContentServerSource> server_;
};

void SayNotRecognised(const std::string& input, std::optional<int> frame) {
    if (frame)
        fmt::print(stderr, "arcon view: frame {}: no target recognised; nothing drawn\n", *frame);
    else
        fmt::print(stderr, "arcon view: no target recognised in {}; nothing drawn\n", input);
}

// Checks the output name before reading or querying anything, then handles the photo as a single
// frame at time 0. The picture is written or shown even when no target was recognised, just with
// nothing drawn in it.
void ViewPhoto(const ViewOptions& o, ContentFinder& finder) {
    if (!o.output.empty() && !EndsWith(o.output, ".png"))
        Exit(kExitUsage, "a photo is written as PNG: give -o a name ending in .png");
    auto photo = viewer::ReadPicture(o.input);
    if (!photo) Exit(kExitFailure, photo.error().message);
    auto content = finder.Find(*photo);
    if (!content) Exit(kExitFailure, content.error().message);
    // Stays at its defaults when nothing is recognised, so --json prints a report in that case
    // too.
    viewer::FrameReport report;
    if (*content) {
        viewer::Viewer v(std::move(**content));
        // Process draws into *photo itself; the same picture is saved or shown below.
        report = v.Process(*photo, 0);
        if (o.json) fmt::print("{}\n", viewer::FrameReportJson(v.content(), report, std::nullopt));
        if (!report.found) SayNotFound(v.content(), std::nullopt);
    } else {
        if (o.json) fmt::print("{}\n", viewer::FrameReportJson({}, report, std::nullopt));
        SayNotRecognised(o.input, std::nullopt);
    }
    if (!o.output.empty()) {
        // With -o there is no window, and --json alone prints the report and opens none either.
        if (auto w = WritePng(o.output, *photo); !w) Exit(kExitFailure, o.output + ": " + w.error().message);
    } else if (!o.json) {
        auto window = LiveWindow::Open(photo->size(), "arcon view");
        if (!window) Exit(kExitFailure, "no window: " + window.error().message);
        (*window)->Show(*photo);
        (*window)->Wait();
    }
}

// Opens the reader and one outlet at most, a writer or a window, then takes frames one at a time:
// find content if there is none, draw, report, deliver. The loop ends at the end of the video, at
// the frame limit, on Ctrl+C or when the window is closed.
void ViewVideo(const ViewOptions& o, ContentFinder& finder) {
    if (!o.output.empty() && !EndsWith(o.output, ".mp4"))
        Exit(kExitUsage, "a video is written as MP4: give -o a name ending in .mp4");
    auto reader =
        o.camera ? viewer::VideoReader::OpenCamera(*o.camera) : viewer::VideoReader::OpenFile(o.input);
    if (!reader && o.camera)
        Exit(kExitFailure,
             reader.error().message + " (check that the camera is connected and that you may read it)");
    if (!reader) Exit(kExitFailure, reader.error().message);
    std::unique_ptr<viewer::Mp4Writer> writer;
    std::unique_ptr<LiveWindow> window;
    if (!o.output.empty()) {
        auto w = viewer::Mp4Writer::Open(o.output, (*reader)->size(), (*reader)->frameRate());
        if (!w) Exit(kExitFailure, o.output + ": " + w.error().message);
        writer = std::move(*w);
    } else if (!o.json) {
        auto w = LiveWindow::Open((*reader)->size(), "arcon view");
        if (!w) Exit(kExitFailure, "no window: " + w.error().message);
        window = std::move(*w);
    }
    // The service is asked again at most once a second while nothing is recognised, and once the target
    // has been out of sight for a second: a video is not sent frame by frame.
    const int retryFrames = std::max(1, static_cast<int>(std::lround((*reader)->frameRate())));
    std::unique_ptr<viewer::Viewer> v;
    // Starts full so the very first frame is queried. At 30 frames a second with nothing
    // recognised, frames 0, 30 and 60 are sent.
    int sinceQuery = retryFrames;
    int unseen = 0;
    interrupted = false;
    // Ctrl+C only sets the flag, so the loop ends after the current frame and the code after it
    // still runs. The former handler is put back there.
    auto previous = std::signal(SIGINT, [](int) { interrupted = true; });
    int index = 0;
    int found = 0;
    // Starts as true so that a video whose first frame lacks the target gets its message as well.
    bool wasShown = true;
    while (!interrupted && (o.frames <= 0 || index < o.frames)) {
        auto next = (*reader)->Next();
        if (!next) Exit(kExitFailure, "frame " + std::to_string(index) + ": " + next.error().message);
        if (!*next) break;
        viewer::TimedFrame& frame = **next;
        if (!v && sinceQuery >= retryFrames) {
            sinceQuery = 0;
            auto content = finder.Find(frame.picture);
            if (!content)
                Exit(kExitFailure, "frame " + std::to_string(index) + ": " + content.error().message);
            if (*content) v = std::make_unique<viewer::Viewer>(std::move(**content));
        }
        ++sinceQuery;
        viewer::FrameReport report;
        // Set here for frames without a viewer; otherwise Process supplies the whole report.
        report.seconds = frame.seconds;
        if (v) report = v->Process(frame.picture, frame.seconds);
        if (o.json)
            fmt::print("{}\n",
                       viewer::FrameReportJson(v ? v->content() : viewer::ViewContent{}, report, index));
        if (report.found) ++found;
        // Said once each time the target goes out of sight, not for every frame without it.
        if (!report.found && wasShown) {
            if (v)
                SayNotFound(v->content(), index);
            else
                SayNotRecognised(o.input, index);
        }
        wasShown = report.found;
        unseen = report.found ? 0 : unseen + 1;
        // Content from a construction file keeps its viewer however long the target is away, since
        // a new query could bring nothing else. For recognised content the counter is filled
        // again, so the next frame is sent without waiting another second.
        if (v && finder.recognising() && unseen >= retryFrames) {
            v.reset();
            sinceQuery = retryFrames;
        }
        // Frames without the target are written too, so the output keeps the pace of the input.
        if (writer) {
            if (auto w = writer->Write(frame.picture); !w)
                Exit(kExitFailure, o.output + ": " + w.error().message);
        }
        if (window && !window->Show(frame.picture)) break;
        ++index;
    }
    std::signal(SIGINT, previous);
    if (index == 0) Exit(kExitFailure, (o.camera ? *o.camera : o.input) + ": no picture in the video");
    // An interrupt leaves the loop in the ordinary way, so a recording cut short by Ctrl+C is
    // finished here as well.
    if (writer) {
        if (auto f = writer->Finish(); !f) Exit(kExitFailure, o.output + ": " + f.error().message);
    }
    if (!Output().quiet) fmt::print(stderr, "arcon view: {} frames, the target in {}\n", index, found);
}

// The arguments are checked before the ContentFinder is built, because building it may start the
// embedded services.
void View(const ViewOptions& o) {
    if (o.camera && !o.input.empty()) Exit(kExitUsage, "give either INPUT or --camera, not both");
    if (!o.camera && o.input.empty()) Exit(kExitUsage, "give a photo or video (INPUT) or --camera [DEVICE]");
    if (!o.camera && !std::filesystem::is_regular_file(o.input))
        Exit(kExitFailure, o.input + ": no such file");
    ContentFinder finder(o);
    // A camera has no file to look into, so it is tested first. A file that is neither PNG nor
    // JPEG is left to the video reader, which reports what it cannot open.
    if (!o.camera && IsPhoto(o.input))
        ViewPhoto(o, finder);
    else
        ViewVideo(o, finder);
}

}  // namespace

void RegisterViewCommand(CLI::App& app) { AddViewCommand(app, View); }

}  // namespace arcon::app
