#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/http_exchange.h"
#include "platform/net/request.h"

namespace arcon::engine {
class Engine;
}

namespace arcon::net {

struct Transfer;

// The HTTP client (libcurl). Asynchronous requests share one curl multi handle, driven by Poll(): the
// shared client polls itself from an engine frame hook (FramePhase::AfterUpdate) whenever a transfer is
// under way, so a task simply awaits the exchange; code without an engine calls Poll()/Wait() or
// RunUntilDone(). Blocking requests run on their own handle in the calling thread.
//
// TLS peer and host verification are always on; redirects are not followed.
class HttpClient {
public:
    explicit HttpClient(Bounds bounds = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client.
    static HttpClient& Shared();

    void SetBounds(const Bounds& bounds);
    Bounds bounds() const;

    // Starts the request and returns at once; the exchange reports done later.
    std::shared_ptr<HttpExchange> Send(Request request);
    // Sends and returns when the exchange is over (no busy loop). Safe from any thread.
    HttpExchange SendBlocking(const Request& request);

    // Moves every transfer on without waiting and completes those that are over.
    void Poll();
    // Waits up to `timeout` for network activity on the transfers under way.
    void Wait(std::chrono::milliseconds timeout);
    // Polls and waits until the exchange is done.
    void RunUntilDone(const HttpExchange& exchange);
    size_t pendingCount() const { return transfers_.size(); }
    // Closes the connections kept alive for reuse, so that a server being stopped is not left waiting on
    // them. Only while no transfer is under way; returns whether they were closed.
    bool CloseIdleConnections();

private:
    void EnsureFrameHook();

    struct MultiDeleter {
        void operator()(void* multi) const;
    };
    std::unique_ptr<void, MultiDeleter> multi_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    mutable std::mutex boundsMutex_;
    Bounds bounds_;
    // The frame hook's id, held by the hook itself: expires when the hook is removed or its engine is gone.
    std::weak_ptr<int> hookAlive_;
    engine::Engine* hookEngine_ = nullptr;
};

}  // namespace arcon::net
