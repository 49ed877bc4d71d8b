/*
 * Supplies the loopback endpoints that the HTTP tests talk to: a routed HTTP server, a raw socket
 * that records requests, one that never answers, and a port that refuses. Register hands the
 * environment to GoogleTest during static initialization, so SetUp starts everything before the
 * first test and TearDown stops it after the last. The routed server and the capture loop run on
 * threads of their own. The captured text is shared with the tests under a mutex, and an atomic
 * flag ends the loop.
 */
#include "loopback_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arcon::net::test_support {

LoopbackServers* LoopbackServers::instance_ = nullptr;

namespace {

// A listening socket on a free loopback port.
int Listen(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so parallel runs do not collide; getsockname below
    // reads back the number chosen. Callers see -1 if binding or listening fails.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) return -1;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

LoopbackServers* Register() {
    // GoogleTest takes ownership of a registered environment and deletes it, so nothing here frees
    // it.
    auto* env = new LoopbackServers();
    LoopbackServers::instance_ = env;
    ::testing::AddGlobalTestEnvironment(env);
    return env;
}
// The initializer is what performs the registration, before main runs; the variable itself is not
// read.
[[maybe_unused]] static LoopbackServers* const kRegistered = Register();

void LoopbackServers::SetUp() {
    http_.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    http_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("{\"error\":\"refused\"}", "application/json");
    });
    http_.Get("/retry", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "7");
    });
    http_.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
        // The provider is called once per chunk, so the count lives on the heap and is shared by
        // copies of the lambda. After 70 chunks of 1 MiB it signals the end.
        auto sent = std::make_shared<size_t>(0);
        res.set_chunked_content_provider("application/octet-stream", [sent](size_t, httplib::DataSink& sink) {
            static const std::string chunk(1 << 20, 'x');
            if (*sent >= 70) {
                sink.done();
                return true;
            }
            ++*sent;
            return sink.write(chunk.data(), chunk.size());
        });
    });
    http_.Get("/big-length", [](const httplib::Request&, httplib::Response& res) {
        // The full 70 MiB is declared before any data is sent. The min below keeps the last write
        // from going past that length.
        res.set_content_provider(size_t{70} << 20, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string chunk(1 << 20, 'y');
                                     (void)offset;
                                     return sink.write(chunk.data(), std::min(length, chunk.size()));
                                 });
    });
    http_.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("\0\x01\xff", 3), "application/octet-stream");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.body,
                        "text/plain");
    };
    http_.Post("/echo", echo);
    http_.Put("/echo", echo);
    http_.Delete("/item", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"result_code\":\"Success\"}", "application/json");
    });
    http_.Delete("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    // One request per connection, so that stopping does not wait for idle keep-alive connections.
    http_.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so the port is known to Url() and a failure is
    // caught here.
    httpPort_ = http_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(httpPort_, 0);
    httpThread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();

    captureFd_ = Listen(capturePort_);
    ASSERT_GE(captureFd_, 0);
    captureThread_ = std::thread([this] { CaptureLoop(); });
    // No thread accepts on this socket. The kernel completes connections into the backlog, so
    // clients connect and then wait.
    silentFd_ = Listen(silentPort_);
    ASSERT_GE(silentFd_, 0);
    // Binding and closing at once yields a port number that was free a moment ago, so connecting
    // to it is refused.
    int refused = Listen(refusedPort_);
    ::close(refused);
}

void LoopbackServers::TearDown() {
    http_.stop();
    if (httpThread_.joinable()) httpThread_.join();
    // The capture loop notices the flag after at most 50 ms when idle. It is joined before its
    // descriptor is closed, so it never polls a closed one.
    stopping_ = true;
    if (captureThread_.joinable()) captureThread_.join();
    ::close(captureFd_);
    ::close(silentFd_);
}

std::string LoopbackServers::LastCaptured() {
    std::lock_guard lock(capturedMutex_);
    return captured_;
}

void LoopbackServers::CaptureLoop() {
    while (!stopping_) {
        pollfd p{captureFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(captureFd_, nullptr, nullptr);
        if (c < 0) continue;
        std::string raw;
        char buf[65536];
        // npos means that the size is not known yet, so reading goes on until the headers are
        // complete. With the blank line at offset 40 and a Content-Length of 2, need becomes 40 +
        // 4 + 2 = 46. Without that header the body counts as empty.
        size_t need = std::string::npos;
        while (raw.size() < need) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<size_t>(n));
            size_t end = raw.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                size_t length = 0;
                std::string lower = raw.substr(0, end);
                // Header names may come in any case, so the search runs on a lowered copy while
                // raw keeps the exact bytes for the tests.
                for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(lower.substr(at + 17));
                need = end + 4 + length;
            }
        }
        {
            // Stored before the answer goes out, so a test that has received "ok" finds its own
            // request in LastCaptured().
            std::lock_guard lock(capturedMutex_);
            captured_ = raw;
        }
        // sizeof counts the terminating NUL, which the send below leaves out so that the body is
        // exactly the two bytes announced.
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(c);
    }
}

}  // namespace arcon::net::test_support
