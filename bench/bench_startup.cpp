// Start-up of the command line beside its anchor, a bare C++ program linked with libcurl, both run in
// this bench (wall-time medians, interleaved so that both see the same machine load), with the number of
// shared objects each loads (from the dynamic loader's own trace):
//   arcon --help                                   / anchor   (goal: at most 3)
//   arcon vws list --help                          / anchor
//   arcon vws list against a closed VWS address    / anchor
//   arcon vws list with the embedded local services, over a data folder with one recognisable target
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to the environment
};

// Runs the command with its output discarded; its wall time in milliseconds, and its exit status.
double RunMs(const Case& c, const std::map<std::string, std::string>& extraEnv = {},
             int* exitStatus = nullptr) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    for (const auto& [k, v] : c.env) envText.push_back(k + "=" + v);
    for (const auto& [k, v] : extraEnv) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        fmt::print(stderr, "bench_startup: cannot run {}\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

struct Loaded {
    int objects = 0;           // shared objects initialised, the program's own dependencies and dlopen'd ones
    bool window = false;       // SDL or libav
    bool recognition = false;  // OpenCV
};

// The dynamic loader's trace of one run: every object it initialises.
Loaded LoadedObjects(const Case& c, const fs::path& dir) {
    const fs::path trace = dir / "ld-trace";
    RunMs(c, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}});
    Loaded out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ld-trace.", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("calling init:") == std::string::npos) continue;
            ++out.objects;
            if (line.find("libSDL") != std::string::npos || line.find("libav") != std::string::npos)
                out.window = true;
            if (line.find("libopencv") != std::string::npos) out.recognition = true;
        }
        fs::remove(entry.path());
    }
    return out;
}

// A loopback port that nothing listens on (bound, then closed).
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/arcon-bench-startup-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return 1;
    const fs::path dir = made;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
    // No settings file of the user's, no configured services unless a case sets them.
    const std::map<std::string, std::string> clean = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                                      {"ARCON_VWS_URL", ""},
                                                      {"ARCON_VWS_ACCESS_KEY", ""},
                                                      {"ARCON_VWS_SECRET_KEY", ""},
                                                      {"ARCON_CONTENT_URL", ""}};
    auto with = [&](std::map<std::string, std::string> env) {
        for (const auto& [k, v] : clean) env.emplace(k, v);
        return env;
    };
    const std::string closed = fmt::format("http://127.0.0.1:{}", ClosedPort());
    // One target whose features are stored (the query computed them), as after a publish.
    const std::string data = (dir / "data").string();
    const std::string target = (dir / "pictures" / "target.png").string();
    for (const Case& setUp : {
             Case{"pictures", {ARCON_PICTURES_TOOL, (dir / "pictures").string()}, {}},
             Case{"add",
                  {ARCON_EXECUTABLE, "vws", "--data", data, "add", "--name", "bench", "--image", target},
                  with({})},
             Case{"query", {ARCON_EXECUTABLE, "vws", "--data", data, "query", target}, with({})},
         }) {
        int status = 0;
        RunMs(setUp, {}, &status);
        if (status != 0) {
            fmt::print(stderr, "bench_startup: setting up the data folder failed at '{}' (status {})\n",
                       setUp.name, status);
            return 1;
        }
    }
    const std::vector<Case> cases = {
        {"anchor: bare C++ program with libcurl", {ARCON_STARTUP_ANCHOR}, {}},
        {"arcon --help", {ARCON_EXECUTABLE, "--help"}, with({})},
        {"arcon vws list --help", {ARCON_EXECUTABLE, "vws", "list", "--help"}, with({})},
        {"arcon vws list, closed VWS address",
         {ARCON_EXECUTABLE, "vws", "list"},
         with({{"ARCON_VWS_URL", closed}, {"ARCON_VWS_ACCESS_KEY", "a"}, {"ARCON_VWS_SECRET_KEY", "s"}})},
        {"arcon vws list, embedded, one target", {ARCON_EXECUTABLE, "vws", "--data", data, "list"}, with({})},
    };

    constexpr int kRuns = 31;
    std::vector<std::vector<double>> times(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) RunMs(cases[i]);  // warm the page cache
    const std::string loadBefore = Load();
    for (int run = 0; run < kRuns; ++run)
        for (size_t i = 0; i < cases.size(); ++i) times[i].push_back(RunMs(cases[i]));
    fmt::print("start-up, wall time, median of {} interleaved runs (load average {} before, {} after)\n",
               kRuns, loadBefore, Load());
    double anchor = 0;
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        const double median = times[i][times[i].size() / 2];
        const Loaded loaded = LoadedObjects(cases[i], dir);
        if (i == 0) anchor = median;
        std::string note =
            fmt::format("{:3} shared objects{}{}", loaded.objects, loaded.window ? ", SDL/libav" : "",
                        loaded.recognition ? ", OpenCV" : "");
        if (i == 0) {
            fmt::print("{:<40} {:8.2f} ms  {}\n", cases[i].name, median, note);
            continue;
        }
        const double ratio = median / anchor;
        std::string goal;
        if (i == 1) {
            const bool met = ratio <= 3.0 && !loaded.window && !loaded.recognition;
            if (!met) ++failures;
            goal = fmt::format("  goal <= 3.00, no SDL/libav/OpenCV: {}", met ? "met" : "NOT MET");
        } else if (loaded.window || loaded.recognition) {
            ++failures;
            goal = "  loads what it does not use: NOT MET";
        }
        fmt::print("{:<40} {:8.2f} ms  {}  ratio {:5.2f}{}\n", cases[i].name, median, note, ratio, goal);
    }
    fmt::print("{} goal(s) not met\n", failures);
    fs::remove_all(dir);
    return 0;
}
