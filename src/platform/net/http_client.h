#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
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
// With StartNetworkThread() the transfers move on a thread of their own, independent of how often Poll() is
// called (a window's frames); Poll() then only completes, in the order they ended, the transfers the thread
// has finished, so exchanges still report done on the thread that sends and polls.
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

    // When on, every client writes one debug-log line per finished request: method, address without its
    // query, status and curl's own timings, so the time spent on the requests can be read from a run.
    static void SetTransferLog(bool on);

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
    // Transfers sent and not yet completed by Poll().
    size_t pendingCount() const { return pending_.load(std::memory_order_acquire); }
    // Moves the transfers on a thread of their own from now on; Send() and Poll() stay on the caller's
    // thread. StopNetworkThread() hands the transfers still under way back to Poll(). Both return at once
    // when there is nothing to do.
    void StartNetworkThread();
    void StopNetworkThread();
    bool networkThreadRunning() const { return worker_.joinable(); }
    // Closes the connections kept alive for reuse, so that a server being stopped is not left waiting on
    // them. Only while no transfer is under way; returns whether they were closed.
    bool CloseIdleConnections();

private:
    void EnsureFrameHook();
    // Moves the transfers on the multi handle and queues those that ended into finished_.
    void Perform();
    void AddIncoming();
    void NetworkLoop();

    struct MultiDeleter {
        void operator()(void* multi) const;
    };
    std::unique_ptr<void, MultiDeleter> multi_;
    // On the multi handle; touched only by the network thread while it runs.
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::mutex queueMutex_;
    std::condition_variable finishedChanged_;
    // Sent while the network thread runs, not yet on the multi handle.
    std::deque<std::unique_ptr<Transfer>> incoming_;
    // Ended, in the order they ended, waiting for Poll() to complete their exchanges.
    std::deque<std::unique_ptr<Transfer>> finished_;
    std::atomic<size_t> pending_{0};
    std::atomic<bool> stopThread_{false};
    std::thread worker_;
    mutable std::mutex boundsMutex_;
    Bounds bounds_;
    // The frame hook's id, held by the hook itself: expires when the hook is removed or its engine is gone.
    std::weak_ptr<int> hookAlive_;
    engine::Engine* hookEngine_ = nullptr;
};

}  // namespace arcon::net
