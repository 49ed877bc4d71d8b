#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace arcon::integration {

using Environment = std::map<std::string, std::string>;

struct ArconRun {
    int status = -1;  // the exit code; -1 when killed at the time limit or by a signal
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// The built arcon executable.
std::filesystem::path ArconExecutable();

// Runs `arcon ARGS` in `dir` with only PATH, HOME=dir, XDG_CONFIG_HOME=dir/config and `env` as its
// environment, stdin from /dev/null; killed when it runs past `limit`.
ArconRun RunArcon(const std::vector<std::string>& args, const Environment& env,
                  const std::filesystem::path& dir, std::chrono::seconds limit = std::chrono::seconds(120));

// `arcon serve --data DIR` as a process of its own, with what it printed at start.
class ServeProcess {
public:
    ServeProcess() = default;
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // Starts it and waits (30 s at most) for its addresses and keys; false when it did not come up.
    bool Start(const std::filesystem::path& dataDir, const std::vector<std::string>& extraArgs = {});
    // SIGTERM (a clean stop) or SIGKILL (gone at once), then waits for the process.
    void Stop();
    void Kill();

    int VwsPort() const;
    int ContentPort() const;
    // "VWS service", "content server", "VWS access key", "VWS secret key", "content login",
    // "content password", "data folder".
    const std::map<std::string, std::string>& printed() const { return printed_; }

private:
    pid_t pid_ = -1;
    std::map<std::string, std::string> printed_;
};

// Writes DIR/services/credentials.json (owner-only, as the services make it), so that a fresh data folder
// starts with known keys, login and password.
void SeedCredentials(const std::filesystem::path& dataDir, const std::string& accessKey,
                     const std::string& secretKey, const std::string& login, const std::string& password);

// A fresh folder under the temporary folder, removed by the caller.
std::filesystem::path FreshFolder(const std::string& stem);

std::string ReadFile(const std::filesystem::path& file);

}  // namespace arcon::integration

namespace arcon::integration {

// DIR/sample/poster.json (the example construction) with its pictures drawn into DIR/sample/pictures.
// False when the pictures could not be drawn.
bool PrepareSample(const std::filesystem::path& dir);

}  // namespace arcon::integration
