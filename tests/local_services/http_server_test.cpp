/*
 * Runs a real HttpServer on loopback in the test process and checks how it treats oversized, slow,
 * idle and ordinary clients. The fixture starts it on a port the system picks, with two routes:
 * /ping shows that the server still answers, and /small has a 64 KiB body limit and a counter that
 * tells whether a request reached its handler. Raw sockets send the broken or unfinished requests.
 * A fixture test must call Start before it connects.
 */
#include "local_services/http_server.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arcon::local_services::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw loopback connection, for clients that misbehave below what an HTTP client library allows.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Bounds each wait for bytes, so a silent server that keeps the connection open cannot
        // hang a test.
        timeval t{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            // Without MSG_NOSIGNAL, writing to a closed connection could raise SIGPIPE and end the
            // test process; here it gives false, which the tests read as a cut.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Everything the server sends until it closes (or 5 s pass without a byte).
    std::string ReadToClose() {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    // Whether the server has closed the connection (a read gives end of file or a reset).
    bool ClosedByServer() {
        char c;
        return ::recv(fd_, &c, 1, 0) <= 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Linux gives VmRSS in kB: a line with 2048 becomes 2097152 bytes. The result is 0 when the file
// or the line is missing.
size_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

class HttpServerTest : public ::testing::Test {
protected:
    void Start(HttpLimits limits) {
        server_ = std::make_unique<HttpServer>(limits);
        server_->routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("pong", "text/plain");
        });
        server_->routes().Post(
            "/small",
            [this](const httplib::Request& req, httplib::Response& res) {
                ++handled_;
                res.set_content(std::to_string(req.body.size()), "text/plain");
            },
            64 * 1024);
        auto port = server_->Start(0);
        ASSERT_TRUE(port) << port.error().message;
        port_ = *port;
    }

    // Opens a new connection per call. A transport error comes back as text, so it shows in the
    // failed comparison with "pong".
    std::string Ping() {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5, 0);
        auto r = client.Get("/ping");
        return r ? r->body : "no answer: " + httplib::to_string(r.error());
    }

    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
    std::atomic<int> handled_{0};
};

TEST_F(HttpServerTest, ChunkedBodyOverTheRouteLimitIsRefusedWithoutBeingHeld) {
    Start({});
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    const size_t before = ResidentBytes();
    ASSERT_TRUE(client.Send("POST /small HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // 64 MiB in chunks of 64 KiB; the server answers after the first 64 KiB and drops what follows.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    // Sending runs beside the reading below, since the answer comes while the body is still under
    // way and a blocked send would keep the test from reading it. A failed Send ends the loop
    // early.
    std::thread sender([&] {
        for (int i = 0; i < 1024 && client.Send(chunk); ++i) {
        }
    });
    const std::string answer = client.ReadToClose();
    sender.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 80);
    EXPECT_EQ(handled_, 0);
    // Client and server share this process, so the figure covers both; holding all 64 MiB would go
    // far past the 16 MiB margin.
    EXPECT_LT(ResidentBytes(), before + (16u << 20)) << "the refused body was kept";
    EXPECT_EQ(Ping(), "pong");
}

// 70000 is above the 65536 bytes that /small allows, and no body byte is sent, so the answer must
// rest on the head alone.
TEST_F(HttpServerTest, StatedLengthOverTheLimitIsRefusedBeforeTheBody) {
    Start({});
    RawClient client(port_);
    ASSERT_TRUE(client.Send("POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n"));
    EXPECT_TRUE(client.ReadToClose().starts_with("HTTP/1.1 413"));
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, SlowHeadIsCutAtItsDeadlineAndSlowBodyAtItsRate) {
    HttpLimits limits;
    limits.headDeadline = 300ms;
    limits.bodyGrace = 300ms;
    limits.minBodyBytesPerSecond = 1000;
    Start(limits);

    RawClient slowHead(port_);
    RawClient slowBody(port_);
    ASSERT_TRUE(slowHead.Send("GET /ping HTTP/1.1\r\n"));
    // 60000 is within the limit of /small, so size is no ground for refusal. Ten bytes per 50 ms
    // make at most 200 a second, against the 1000 required.
    ASSERT_TRUE(slowBody.Send("POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n"));
    const auto start = Clock::now();
    // One header line and ten body bytes every 50 ms: well under both bounds.
    bool headCut = false, bodyCut = false;
    while (Clock::now() - start < 3s && !(headCut && bodyCut)) {
        // Once a cut is seen, nothing more is written there. A write can still succeed just after
        // the server closes, so the cut may show a round later.
        headCut = headCut || !slowHead.Send("X-Slow: 1\r\n");
        bodyCut = bodyCut || !slowBody.Send("0123456789");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(headCut && bodyCut);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, AtTheConnectionCapTheOldestIdleConnectionGivesWay) {
    HttpLimits limits;
    limits.maxConnections = 8;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        // Each one accepted before the next, so their age order is known.
        std::this_thread::sleep_for(5ms);
    }
    // With the cap of 8 already reached, this ninth connection forces one out, so the oldest is
    // checked only afterwards.
    EXPECT_EQ(Ping(), "pong");
    EXPECT_TRUE(idle.front()->ClosedByServer());
}

TEST_F(HttpServerTest, RequestsAreAnsweredAndStopIsImmediateWithSlowClientsConnected) {
    Start({});
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(slow.back()->Send("POST /small HTTP/1.1\r\nHost: x\r\n"));
    }
    const auto asked = Clock::now();
    EXPECT_EQ(Ping(), "pong");
    EXPECT_LT(Clock::now() - asked, 1s);

    const auto stopping = Clock::now();
    server_->Stop();
    EXPECT_LT(Clock::now() - stopping, 1s);
    EXPECT_TRUE(slow.front()->ClosedByServer());
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    Start({});
    RawClient client(port_);
    ASSERT_TRUE(client.Send(
        "GET /ping HTTP/1.1\r\nHost: x\r\n\r\nGET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string answers = client.ReadToClose();
    // First and last "pong" differ in position only if there are at least two; with none, both are
    // npos and the check fails. The second request asks for the close that ends the read.
    EXPECT_NE(answers.find("pong"), answers.rfind("pong")) << answers;
}

TEST(HttpListenTest, PlainHttpOnlyOnLoopback) {
    HttpServer server;
    HttpListen listen;
    listen.address = "0.0.0.0";
    auto refused = server.Start(listen);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("TLS"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("::1"));
    EXPECT_FALSE(IsLoopbackAddress("192.168.1.5"));
}

}  // namespace
}  // namespace arcon::local_services::testing
