// Signed VWS requests as they leave the process: the client's requests go over a real loopback connection
// to a listener that keeps the exact bytes, and the header block is checked line by line.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/crypto/crypto.h"
#include "platform/net/http_client.h"
#include "vws/request_signer.h"
#include "vws/vws_client.h"

namespace arcon::vws {
namespace {

// Accepts one request per connection on 127.0.0.1, keeps its bytes (head and Content-Length body) and
// answers 200 with a fixed JSON body.
class RecordingListener {
public:
    explicit RecordingListener(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~RecordingListener() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    RecordingListener(const RecordingListener&) = delete;
    RecordingListener& operator=(const RecordingListener&) = delete;

    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Loop() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string raw;
            char buf[16384];
            size_t need = std::string::npos;
            while (raw.size() < need) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                raw.append(buf, static_cast<size_t>(n));
                const size_t end = raw.find("\r\n\r\n");
                if (end == std::string::npos || need != std::string::npos) continue;
                size_t length = 0;
                for (const std::string& line : HeaderLines(raw))
                    if (line.starts_with("Content-Length: ")) length = std::stoul(line.substr(16));
                need = end + 4 + length;
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(raw);
            }
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n" + answer_;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

public:
    // The request line and header lines of a raw request, without their CRLF.
    static std::vector<std::string> HeaderLines(const std::string& raw) {
        std::vector<std::string> lines;
        const size_t end = raw.find("\r\n\r\n");
        for (size_t at = 0; at < end;) {
            const size_t next = raw.find("\r\n", at);
            lines.push_back(raw.substr(at, next - at));
            at = next + 2;
        }
        return lines;
    }

private:
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The value of the header line `name: value`, or nothing when no line has that name.
std::optional<std::string> ValueOf(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines)
        if (line.starts_with(std::string(name) + ":")) {
            std::string value = line.substr(name.size() + 1);
            if (value.starts_with(' ')) value.erase(0, 1);
            return value;
        }
    return std::nullopt;
}

// The names of the header lines in order, with the headers curl adds on its own left out.
std::vector<std::string> SigningHeaderNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string name = lines[i].substr(0, lines[i].find(':'));
        if (name == "Accept" || name == "Content-Length" || name == "Accept-Encoding") continue;
        names.push_back(name);
    }
    return names;
}

struct WireCase {
    const char* name;
    const char* requestLine;
    const char* contentType;  // the value on the wire
    const char* body;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class VwsWire : public ::testing::TestWithParam<WireCase> {};

// Each call of the client as the service receives it: host, date, content-type and authorization in that
// order, the content-type line present (empty) on a request without a body, and a signature that holds
// for the verb, path, content type, date and body actually sent.
TEST_P(VwsWire, SignedRequestCarriesTheServiceHeadersInOrder) {
    const WireCase& c = GetParam();
    RecordingListener listener(
        R"({"result_code":"TargetCreated","transaction_id":"t","target_id":"abc","results":[]})");
    ASSERT_GT(listener.port(), 0);
    const VwsEndpoint endpoint{listener.Url(), "access-key", "secret-key"};
    net::HttpClient http;
    VwsClient client(endpoint);
    client.SetHttpClient(&http);

    const std::string name = c.name;
    if (name == "list") {
        ASSERT_TRUE(client.ListTargets().has_value());
    } else if (name == "create") {
        CreateTargetBody body("Озеро", 1.5f, "aGVsbG8=", true, "bWV0YQ==");
        ASSERT_TRUE(client.CreateTarget(body).has_value());
    } else {
        ASSERT_TRUE(client.DeleteTarget("abc").has_value());
    }

    const std::vector<std::string> requests = listener.Requests();
    ASSERT_EQ(requests.size(), 1U);
    const std::string& raw = requests[0];
    const std::vector<std::string> lines = RecordingListener::HeaderLines(raw);
    ASSERT_FALSE(lines.empty()) << raw;
    EXPECT_EQ(lines[0], c.requestLine) << raw;
    EXPECT_EQ(SigningHeaderNames(lines),
              (std::vector<std::string>{"Host", "date", "content-type", "authorization"}))
        << raw;
    EXPECT_EQ(ValueOf(lines, "Host"), "127.0.0.1:" + std::to_string(listener.port())) << raw;
    // The empty value goes out as a line of its own; a request without it is refused by the service.
    EXPECT_EQ(ValueOf(lines, "content-type"), c.contentType) << raw;
    if (std::string_view(c.contentType).empty()) {
        EXPECT_NE(raw.find("\r\ncontent-type:\r\n"), std::string::npos) << raw;
    }

    const std::string sentBody = raw.substr(raw.find("\r\n\r\n") + 4);
    if (c.body != nullptr) {
        EXPECT_EQ(sentBody, c.body);
    }
    const auto date = ValueOf(lines, "date");
    ASSERT_TRUE(date.has_value()) << raw;
    EXPECT_TRUE(date->ends_with(" GMT")) << *date;
    const std::string& requestLine = lines[0];
    const std::string verb = requestLine.substr(0, requestLine.find(' '));
    const std::string path = requestLine.substr(verb.size() + 1, requestLine.rfind(' ') - verb.size() - 1);
    const std::string toSign =
        RequestSigner::StringToSign(verb, crypto::Md5Hex(sentBody), c.contentType, *date, path);
    EXPECT_EQ(ValueOf(lines, "authorization"),
              "VWS access-key:" + crypto::HmacSha1Base64("secret-key", toSign))
        << raw;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VwsWire,
    ::testing::Values(WireCase{"list", "GET /targets HTTP/1.1", "", ""},
                      WireCase{"create", "POST /targets HTTP/1.1", "application/json", nullptr},
                      WireCase{"delete", "DELETE /targets/abc HTTP/1.1", "", ""}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arcon::vws
