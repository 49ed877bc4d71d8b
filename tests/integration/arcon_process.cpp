/*
 * Runs the arcon executable as a child process for integration tests and prepares the files it
 * works on. RunArcon waits for the program to end and returns its exit code and output, while
 * ServeProcess keeps a server running and learns its ports from the "name: value" lines it prints.
 * Both go through Spawn, with an environment built from scratch. ServeProcess holds its child in
 * pid_ from Start until Stop, Kill or the destructor reaps it, and the port getters need a Start
 * that returned true.
 */
#include "integration/arcon_process.h"

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arcon::integration {
namespace {

namespace fs = std::filesystem;

// Nothing is inherited from the test process, so the user's own settings cannot change a result.
// Home and config folders lie inside dir.
std::vector<std::string> Environ(const Environment& env, const fs::path& dir) {
    Environment all = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
    // Entries of the caller win over the defaults: a HOME given in env replaces dir.
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// The folder becomes $0 and the program with its arguments "$@", so no quoting is needed. Thanks
// to exec the returned pid is the program's own, and signals reach it rather than a shell. A
// failed cd shows up as an exit status, not as -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir,
            posix_spawn_file_actions_t* actions) {
    // posix_spawn has no working-folder action in this libc: the shell changes into it.
    std::vector<std::string> a = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.string(),
                                  ArconExecutable().string()};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<std::string> e = env;
    // These arrays point into the strings of a and e, so neither vector may change between here
    // and the spawn.
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

}  // namespace

fs::path ArconExecutable() { return fs::path(ARCON_BINARY_DIR) / "src/app/arcon"; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path FreshFolder(const std::string& stem) {
    std::random_device rd;
    fs::path dir =
        fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::remove_all(dir);
    // Creates dir as well; "config" is the folder that Environ names in XDG_CONFIG_HOME. Removing
    // the folder afterwards is left to the caller.
    fs::create_directories(dir / "config");
    return dir;
}

ArconRun RunArcon(const std::vector<std::string>& args, const Environment& env, const fs::path& dir,
                  std::chrono::seconds limit) {
    // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
    // pipe while the loop below only waits. The folder dir must exist.
    const fs::path outFile = dir / ".run-out", errFile = dir / ".run-err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = Spawn(args, Environ(env, dir), dir, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ArconRun run;
    if (pid < 0) return run;
    int status = 0;
    while (true) {
        // WNOHANG returns 0 while the child is still running, which leaves room to check the
        // limit.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Marks the timeout, whatever status the killed child left.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling a child, not timing
    }
    run.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // An exit code of 3 gives 3; a timeout or death by a signal gives -1.
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child has been reaped by now, so what it wrote is complete.
    run.out = ReadFile(outFile);
    run.err = ReadFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

ServeProcess::~ServeProcess() { Stop(); }

// Runs the server in the parent of dataDir, which is also its home. Call it with no child running,
// since pid_ is overwritten. If it returns false, a child that did start is still held in pid_ and
// is ended by Stop, Kill or the destructor.
bool ServeProcess::Start(const fs::path& dataDir, const std::vector<std::string>& extraArgs) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"serve", "--data", dataDir.string(), "--rate-limit", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = Spawn(args, Environ({}, dataDir.parent_path()), dataDir.parent_path(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    printed_.clear();
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Start waits for the "data folder" line and then stops reading, so the port lines must have
    // arrived by then.
    while (pid_ > 0 && !printed_.contains("data folder") && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // The 200 ms timeout brings the loop back to its deadline even when the child prints
        // nothing.
        if (::poll(&p, 1, 200) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(out[0], chunk, sizeof chunk);
        // Zero means that no write end is open any more, as when the child exits early. This works
        // because the parent closed its own copy above.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        // A read can end in the middle of a line; the rest stays in buffer until its newline
        // comes.
        for (size_t eol; (eol = buffer.find('\n')) != std::string::npos; buffer.erase(0, eol + 1)) {
            std::string line = buffer.substr(0, eol);
            // Splits at the first colon followed by a space, so "x: y:80" gives the key "x" and
            // the value "y:80". Lines without one are dropped.
            if (size_t colon = line.find(": "); colon != std::string::npos)
                printed_[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    ::close(out[0]);
    return printed_.contains("data folder");
}

// Asks the server to end and waits for it without a time limit.
void ServeProcess::Stop() {
    // Besides making a second call harmless, this keeps 0 and -1 away from kill, where they mean a
    // whole group of processes.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// SIGKILL cannot be caught, so the server ends as in a crash, with none of its shutdown code run.
void ServeProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

namespace {
// Takes the number after the last colon: "y:80" gives 80, and text without a colon gives 0. If no
// number follows the colon, stoi throws.
int PortOf(const std::string& url) {
    size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(url.substr(colon + 1));
}
}  // namespace

// at() throws if the server has not printed that line.
int ServeProcess::VwsPort() const { return PortOf(printed_.at("VWS service")); }
int ServeProcess::ContentPort() const { return PortOf(printed_.at("content server")); }

// The values go into the JSON unescaped, so they must not contain quotes or backslashes.
void SeedCredentials(const fs::path& dataDir, const std::string& accessKey, const std::string& secretKey,
                     const std::string& login, const std::string& password) {
    const fs::path folder = dataDir / "services";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / "credentials.json";
    {
        // The inner scope closes the stream, so the contents are on file before the permissions
        // are narrowed.
        std::ofstream out(file);
        out << R"({"vws_access_key":")" << accessKey << R"(","vws_secret_key":")" << secretKey
            << R"(","content_login":")" << login << R"(","content_password":")" << password << "\"}\n";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace arcon::integration

namespace arcon::integration {

bool PrepareSample(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path sample = dir / "sample";
    fs::create_directories(sample / "pictures");
    // Overwriting allows a second call on the same folder, where copy_file would otherwise throw.
    fs::copy_file(fs::path(ARCON_SOURCE_DIR) / "examples/poster.json", sample / "poster.json",
                  fs::copy_options::overwrite_existing);
    // The single quotes keep paths with spaces whole in the shell; a path must not contain a
    // single quote itself.
    const std::string draw = "'" + (fs::path(ARCON_BINARY_DIR) / "src/app/arcon_example_pictures").string() +
                             "' '" + (sample / "pictures").string() + "' >/dev/null 2>&1";
    // A zero exit status alone is not enough: the target picture must be there too.
    return std::system(draw.c_str()) == 0 && fs::exists(sample / "pictures/target.png");
}

}  // namespace arcon::integration
