// `arcon publish` of a construction whose target picture is a 4000 x 3000 PNG (with the sample's content
// picture and slides), against the embedded local services, beside the picture work it cannot avoid done
// here in the same run: reading, decoding, reducing, copying and encoding each picture. Figures:
//   wall time of the publish   / the sum of those bare steps                 (goal: at most 1.3)
//   peak memory of the publish / the decoded size of its largest picture     (goal: at most that + 60 MB)
//   for the sample construction itself: from the success text on the output to the process's end
//                                                                            (goal: at most 50 ms)
// The requests are part of the bare sum as the publish's own transfer log times them (curl's total time of
// each request against the same embedded services, `--verbose`), so the sum holds every step a publish
// cannot avoid. Skipped (and said so) when the arcon executables are not built beside this benchmark.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/new_image_manager.h"
#include "media/readable_copy.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"

namespace {

namespace fs = std::filesystem;
using namespace arcon;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Child {
    int status = -1;
    double ms = 0;
    long maxRssKb = 0;
    double afterSuccessMs = -1;  // from the first output holding the success text to the end; -1 without it
};

// Runs `argv` in `dir` with a bare environment of its own, output to `log` (through a pipe read here, so
// that the moment the success text is written is known); its exit status, wall time, peak resident memory
// and the time from the success text to its end.
Child Run(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& log) {
    const std::string home = "HOME=" + dir.string();
    const std::string config = "XDG_CONFIG_HOME=" + (dir / "config").string();
    const std::string data = "XDG_DATA_HOME=" + (dir / "share").string();
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(home.c_str()),
                   const_cast<char*>(config.c_str()), const_cast<char*>(data.c_str()), nullptr};
    Child child;
    int out[2];
    if (pipe(out) != 0) return child;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // One pipe for both, in the order they are written.
        if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0) _exit(126);
        close(out[0]);
        close(out[1]);
        execve(args[0], args.data(), env);
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return child;
    }
    std::ofstream file(log, std::ios::binary);
    std::string text;
    std::optional<Clock::time_point> success;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const auto now = Clock::now();
        file.write(chunk, n);
        // The text may be split between two reads: look again from a little before this chunk.
        const size_t from = text.size() > 16 ? text.size() - 16 : 0;
        text.append(chunk, static_cast<size_t>(n));
        if (!success && text.find("Успех", from) != std::string::npos) success = now;
    }
    close(out[0]);
    rusage usage{};
    if (wait4(pid, &child.status, 0, &usage) == pid) {
        const auto end = Clock::now();
        child.ms = std::chrono::duration<double, std::milli>(end - start).count();
        child.maxRssKb = usage.ru_maxrss;
        if (success) child.afterSuccessMs = std::chrono::duration<double, std::milli>(end - *success).count();
    }
    return child;
}

// The sum of the request times in a publish's verbose log ("log: transfer: POST ... 200 in 12.3 ms ...")
// and their count.
std::pair<double, int> RequestMs(const std::string& log) {
    double sum = 0;
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("log: transfer: ")) continue;
        const size_t in = line.find(" in ");
        if (in == std::string::npos) continue;
        sum += std::strtod(line.c_str() + in + 4, nullptr);
        ++count;
    }
    return {sum, count};
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture work of a publish on one picture, as bare library calls: read, decode, reduce (the target
// picture only), readable copy, PNG encoding, the bytes as the request string.
double BareSteps(const fs::path& file, bool target) {
    const auto start = Clock::now();
    const std::vector<uint8_t> bytes = ReadFile(file);
    auto picture = std::make_shared<graphics::Texture>(1, 1);
    if (!graphics::LoadImage(*picture, bytes)) return -1;
    if (target && media::NewImageManager::AboveReductionLimit(picture->rawDataSize()))
        picture = media::NewImageManager::ReducedCopy(*picture);
    std::shared_ptr<graphics::Texture> copy = media::ReadableCopy(*picture);
    auto png = graphics::EncodeToPNG(*copy);
    if (!png) return -1;
    copy.reset();
    const std::string body(png->begin(), png->end());
    return body.empty() ? -1 : Ms(start);
}

}  // namespace

int main(int, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path app = self.parent_path().parent_path() / "src" / "app";
    const fs::path arcon = app / "arcon";
    const fs::path pictures = app / "arcon_example_pictures";
    if (!fs::exists(arcon) || !fs::exists(pictures)) {
        fmt::print("{}: {} is not built, nothing measured\n", argv[0], arcon.string());
        return 0;
    }
    std::string pattern = (fs::temp_directory_path() / "arcon-bench-publish-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    if (Run({pictures.string(), dir.string(), "--large", "1"}, dir, dir / "pictures.log").status != 0) {
        fmt::print("{}: the sample pictures could not be written\n", argv[0]);
        return 1;
    }
    std::ofstream(dir / "construction.json")
        << R"({"target": {"picture": "large1.png", "name": "Bench"}, "singlePicture": "single.png",)"
        << R"( "slides": ["slide1.png", "slide2.png", "slide3.png"], "elements": [)"
        << R"({"kind": "single", "position": {"x": -250, "y": 250}},)"
        << R"( {"kind": "slideshow", "position": {"x": 200, "y": 220}}]})" << '\n';

    constexpr int kRuns = 3;
    std::vector<double> publishMs;
    std::vector<double> requestMs;
    int requests = 0;
    long peakKb = 0;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path log = dir / ("publish-" + std::to_string(i) + ".log");
        const Child child = Run({arcon.string(), "publish", "--data", (dir / "data").string(), "--name",
                                 fmt::format("Bench {} {}", getpid(), i), "--verbose", "construction.json"},
                                dir, log);
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        if (child.status != 0 || text.str().find("Успех") == std::string::npos) {
            fmt::print("{}: arcon publish failed (status {}): {}\n", argv[0], child.status, text.str());
            fs::remove_all(dir);
            return 1;
        }
        publishMs.push_back(child.ms);
        const auto [ms, count] = RequestMs(text.str());
        requestMs.push_back(ms);
        requests = count;
        peakKb = std::max(peakKb, child.maxRssKb);
    }
    // The sample construction as it ships, its pictures as the sample tool writes them.
    const fs::path sample = dir / "sample";
    fs::create_directories(sample / "pictures");
    fs::copy_file(fs::path(ARCON_SOURCE_DIR) / "examples" / "poster.json", sample / "poster.json");
    if (Run({pictures.string(), (sample / "pictures").string()}, sample, sample / "pictures.log").status !=
        0) {
        fmt::print("{}: the sample pictures could not be written\n", argv[0]);
        fs::remove_all(dir);
        return 1;
    }
    std::vector<double> afterSuccess;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path log = sample / ("publish-" + std::to_string(i) + ".log");
        const Child child = Run({arcon.string(), "publish", "--data", (sample / "data").string(), "--name",
                                 fmt::format("Sample {} {}", getpid(), i), "poster.json"},
                                sample, log);
        if (child.status != 0 || child.afterSuccessMs < 0) {
            std::stringstream text;
            text << std::ifstream(log).rdbuf();
            fmt::print("{}: arcon publish of the sample failed (status {}): {}\n", argv[0], child.status,
                       text.str());
            fs::remove_all(dir);
            return 1;
        }
        afterSuccess.push_back(child.afterSuccessMs);
    }
    std::vector<double> bareMs;
    for (int i = 0; i < kRuns; ++i) {
        double sum = BareSteps(dir / "large1.png", true);
        for (const char* name : {"single.png", "slide1.png", "slide2.png", "slide3.png"})
            sum += BareSteps(dir / name, false);
        bareMs.push_back(sum + requestMs[i]);
    }
    fs::remove_all(dir);
    std::sort(publishMs.begin(), publishMs.end());
    std::sort(bareMs.begin(), bareMs.end());
    std::sort(requestMs.begin(), requestMs.end());
    const double publish = publishMs[kRuns / 2];
    const double bare = bareMs[kRuns / 2];
    const double decodedMb = 4000.0 * 3000.0 * 4.0 / 1e6;
    const double peakMb = static_cast<double>(peakKb) * 1024.0 / 1e6;
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    loadavg >> load;
    fmt::print(
        "arcon publish of a 4000 x 3000 PNG target and the sample content, {} runs (median); load {}\n",
        kRuns, load);
    const double timeRatio = publish / bare;
    fmt::print("{:<40} {:9.1f}  {:<40} {:9.1f}  ratio {:6.3f}  goal <= 1.30  {}\n", "publish wall time (ms)",
               publish, "bare picture steps + requests", bare, timeRatio,
               timeRatio <= 1.3 ? "met" : "NOT MET");
    fmt::print("{:<40} {:9.1f}  ({} requests, curl's total time of each)\n",
               "  of the anchor: the requests (ms)", requestMs[kRuns / 2], requests);
    fmt::print("{:<40} {:9.1f}  {:<40} {:9.1f}  extra {:6.1f} MB  goal <= 60 MB  {}\n",
               "publish peak memory (MB)", peakMb, "decoded largest picture (MB)", decodedMb,
               peakMb - decodedMb, peakMb - decodedMb <= 60 ? "met" : "NOT MET");
    std::sort(afterSuccess.begin(), afterSuccess.end());
    fmt::print("{:<40} {:9.1f}  {:<40} {:9.1f}  (runs: {:.1f}, {:.1f}, {:.1f} ms)  goal <= 50 ms  {}\n",
               "sample: success text to the end (ms)", afterSuccess[kRuns / 2], "goal (ms)", 50.0,
               afterSuccess[0], afterSuccess[1], afterSuccess[2],
               afterSuccess[kRuns / 2] <= 50 ? "met" : "NOT MET");
    return 0;
}
