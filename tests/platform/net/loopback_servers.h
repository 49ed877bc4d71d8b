#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace arcon::net::test_support {

// The in-process servers of the HTTP tests, started once for the whole binary.
class LoopbackServers : public ::testing::Environment {
public:
    static LoopbackServers& Get() { return *instance_; }

    void SetUp() override;
    void TearDown() override;

    // cpp-httplib server with the routes of the tests.
    std::string Url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + std::string(path);
    }
    // A plain socket server that records the exact bytes of each request and answers 200 "ok".
    std::string CaptureUrl(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(capturePort_) + std::string(path);
    }
    std::string LastCaptured();
    // Accepts connections (the kernel does) but never answers.
    std::string SilentUrl() const { return "http://127.0.0.1:" + std::to_string(silentPort_) + "/"; }
    // Nothing listens there.
    std::string RefusedUrl() const { return "http://127.0.0.1:" + std::to_string(refusedPort_) + "/"; }

private:
    void CaptureLoop();

    static LoopbackServers* instance_;
    friend LoopbackServers* Register();
    httplib::Server http_;
    std::thread httpThread_;
    int httpPort_ = 0;
    int captureFd_ = -1;
    int capturePort_ = 0;
    std::thread captureThread_;
    std::atomic<bool> stopping_{false};
    std::mutex capturedMutex_;
    std::string captured_;
    int silentFd_ = -1;
    int silentPort_ = 0;
    int refusedPort_ = 0;
};

}  // namespace arcon::net::test_support
