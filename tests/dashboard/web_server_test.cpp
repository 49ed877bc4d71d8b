/*
 * Drives a real server over loopback sockets with hand-written HTTP, which allows requests that
 * are oversized, unfinished or never sent. Each fixture test starts its own server with small
 * limits and a handler that echoes the parsed parts of the request, so decoding can be read
 * straight from the answer. A client sends raw bytes, then collects the reply until it is
 * complete, the connection closes or a wait runs out. The start-up tests check the errors for an
 * address and a port that cannot be used.
 */
#include "dashboard/web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arcon::dashboard {
namespace {

// A plain client socket, for requests no library would send.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is remembered rather than reported here, and a test that depends on the
        // connection asks for it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has already closed into a failed
        // assertion instead of a SIGPIPE that ends the test program. The assertion leaves this
        // method, not the calling test.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until the server closes or nothing comes for the wait; "" when closed at once.
    std::string Receive(int waitMs = 5000) {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // The wait applies to each piece, not to the whole answer, and starts anew after each
            // read.
            if (::poll(&p, 1, waitMs) <= 0) break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
            // A connection that stays open gives no end of stream, so the length header tells when
            // the answer is complete; without this each such answer would cost the full wait. An
            // answer marked as closing is read until the close instead.
            if (out.find("\r\n\r\n") != std::string::npos &&
                out.find("Connection: close") == std::string::npos &&
                out.find("Content-Length: ") != std::string::npos) {
                const size_t head = out.find("\r\n\r\n") + 4;
                // The label with its colon and space is 16 characters, and stoul stops at the line
                // end. A head of 38 bytes with a length of 5 is complete at 43 bytes.
                const size_t length = std::stoul(out.substr(out.find("Content-Length: ") + 16));
                if (out.size() >= head + length) break;
            }
        }
        return out;
    }

private:
    int fd_;
    bool connected_ = false;
};

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The limits are low so that a few short requests can pass them: 3 connections, a 1024
        // byte body and an 8192 byte head.
        WebServerOptions o;
        o.limits.maxConnectionsPerClient = 3;
        o.limits.maxBodyBytes = 1024;
        o.limits.maxHeadBytes = 8192;
        o.limits.threads = 1;
        auto started = WebServer::Start(o, [](const HttpRequest& r) {
            return HttpResponse::Text(200, r.method + " " + r.path + " q=" + r.Query("q") + " f=" +
                                               r.Form("f") + " c=" + r.Cookie("c") + " peer=" + r.peer);
        });
        ASSERT_TRUE(started) << started.error().message;
        server_ = std::move(*started);
    }

    std::unique_ptr<WebServer> server_;
};

TEST_F(WebServerTest, DecodesQueryFormAndCookies) {
    RawClient c(server_->port());
    // %D0%B6 is the UTF-8 form of ж and the plus stands for a space, so f decodes to "ж x".
    const std::string body = "f=%D0%B6+x&g=1";
    c.Send(
        "POST /a?q=1%202 HTTP/1.1\r\nHost: x\r\nCookie: a=b; c=d\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = c.Receive();
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    EXPECT_NE(answer.find("POST /a q=1 2 f=ж x c=d peer=127.0.0.1"), std::string::npos) << answer;
    // The handler sets neither of these two headers itself.
    EXPECT_NE(answer.find("X-Frame-Options: DENY"), std::string::npos);
    EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos);
}

TEST_F(WebServerTest, RefusesWhatIsTooLargeBeforeReadingIt) {
    {
        RawClient c(server_->port());
        // One byte over the 1024 limit is announced and no body follows, so the refusal has to
        // come from the head alone.
        c.Send(
            "POST /a HTTP/1.1\r\nHost: x\r\nContent-Type: "
            "application/x-www-form-urlencoded\r\nContent-Length: "
            "1025\r\n\r\n");
        EXPECT_NE(c.Receive().find("HTTP/1.1 413"), std::string::npos) << "refused without the body sent";
    }
    {
        RawClient c(server_->port());
        // The number does not fit in 64 bits, so a parser that wrapped around could take it for a
        // small length.
        c.Send("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n");
        const std::string answer = c.Receive();
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    }
    {
        // A chunked body that grows past the bound ends the connection.
        RawClient c(server_->port());
        c.Send("POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Hex 200 is 512 bytes: two chunks reach 1024 exactly and the third makes 1536. No length
        // is announced, so the bound has to be kept while the body arrives.
        for (int i = 0; i < 3; ++i) c.Send("200\r\n" + std::string(512, 'a') + "\r\n");
        c.Send("0\r\n\r\n");
        EXPECT_EQ(c.Receive().find("HTTP/1.1 200"), std::string::npos);
    }
    {
        RawClient c(server_->port());
        c.Send("GET /a HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(16000, 'a') + "\r\n\r\n");
        const std::string answer = c.Receive();
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << "a head over the memory bound";
    }
}

TEST_F(WebServerTest, OneClientHoldsABoundedNumberOfConnections) {
    std::vector<std::unique_ptr<RawClient>> idle;
    // These connections send nothing, yet each takes one of the three places.
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    RawClient extra(server_->port());
    extra.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(extra.Receive(2000), "") << "the fourth connection is closed unanswered";
    idle.clear();
    // The slots are free again once the idle ones are gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
        RawClient c(server_->port());
        c.Send("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        if (c.Receive().find("HTTP/1.1 200") != std::string::npos) return;
    }
    FAIL() << "no connection was answered after the idle ones closed";
}

TEST(WebServerStartTest, RefusesABadAddressAndABusyPort) {
    WebServerOptions bad;
    bad.bindAddress = "localhost; rm";
    auto refused = WebServer::Start(bad, [](const HttpRequest&) { return HttpResponse(); });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("not an IPv4 or IPv6 address"), std::string::npos);

    auto first = WebServer::Start({}, [](const HttpRequest&) { return HttpResponse(); });
    ASSERT_TRUE(first);
    WebServerOptions same;
    // The first server is still running here and holds the port it reports, so the second start
    // has to fail.
    same.port = (*first)->port();
    auto second = WebServer::Start(same, [](const HttpRequest&) { return HttpResponse(); });
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("is the port in use"), std::string::npos);
}

}  // namespace
}  // namespace arcon::dashboard
