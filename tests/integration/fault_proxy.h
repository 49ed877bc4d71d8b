#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arcon::integration {

// An HTTP proxy on 127.0.0.1 in front of one service, that passes requests through or answers one of
// them with a fault: what a service looks like when it stops, fails, stalls or breaks off an answer.
// It keeps every answer it saw, so that a test knows the tokens the service handed out.
class FaultProxy {
public:
    enum class Fault {
        None,
        Stop,           // closes the connection without an answer and stops listening (Resume() restarts)
        Html500,        // answers 500 with an HTML page
        Stall,          // answers nothing and holds the connection until released
        HalfAnswer,     // sends the head and half the body, then closes the connection
        TruncatedJson,  // a complete answer whose JSON body is cut in the middle
    };

    explicit FaultProxy(int upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void SetUpstream(int port) { upstream_ = port; }

    // The next request whose target starts with `pathPrefix` gets the fault; later ones pass again
    // (after Stop, once Resume() has been called).
    void Arm(Fault fault, std::string pathPrefix);
    // Listens again on the same port after a Stop.
    void Resume();
    // True once the armed fault has been dealt out.
    bool Fired() const { return fired_; }

    // Every answer body passed through, and the request lines seen ("POST /path").
    std::vector<std::string> Answers() const;
    std::vector<std::string> Requests() const;

private:
    void Listen();
    void AcceptLoop(int listener);
    void Serve(int client);
    void CloseListener();

    std::atomic<int> upstream_;
    int port_ = 0;
    std::atomic<int> listener_{-1};
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable released_;
    Fault fault_ = Fault::None;
    std::string faultPath_;
    std::atomic<bool> fired_{false};
    std::vector<std::string> answers_;
    std::vector<std::string> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
};

}  // namespace arcon::integration
