/*
 * Runs HttpClient against loopback servers and compares both the exact bytes it sends and the
 * answers it hands back. The HttpModes tests go through Exchange, which performs the same request
 * blocking, polled by the caller, or moved by the network thread, so the three paths must agree.
 * The remaining client tests cover what differs between them: when an exchange completes,
 * connection reuse, coroutine tasks resumed by engine frames, and a client destroyed early.
 * Requests sent to CaptureUrl are read back through LastCaptured, which holds just the latest one,
 * so each is checked before the next is sent.
 */
#include "platform/net/http_client.h"

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "loopback_servers.h"
#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "support/log_capture.h"

namespace arcon::net {
namespace {

using test_support::LoopbackServers;

LoopbackServers& Servers() { return LoopbackServers::Get(); }

// Threaded: asynchronous, the transfers moved by the client's network thread.
enum class Mode { Blocking, Async, Threaded };

// Gives the three modes one result type: the blocking call returns its exchange directly, the
// other two copy it out of the shared one once it is done. A threaded client gets
// StartNetworkThread before each request, so a test that sends several relies on repeated starts
// being harmless.
HttpExchange Exchange(HttpClient& client, Request request, Mode mode) {
    if (mode == Mode::Blocking) return client.SendBlocking(request);
    if (mode == Mode::Threaded) client.StartNetworkThread();
    auto exchange = client.Send(std::move(request));
    // Send must not complete an exchange itself, even for a URL that fails at once; completion is
    // left to the polling inside RunUntilDone.
    EXPECT_FALSE(exchange->IsDone());
    client.RunUntilDone(*exchange);
    return *exchange;
}

// Adding 2 keeps the line break that ends the last header, so a search for "\r\nName: value\r\n"
// works for every header line, including the last. BodyOf adds 4 to step over the whole separator.
// Both need a raw request that contains the blank line.
std::string HeaderBlock(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 2); }
std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

class HttpModes : public ::testing::TestWithParam<Mode> {
protected:
    HttpClient client_;
};

TEST_P(HttpModes, UrlEncodedFormGoesOutByteForByte) {
    Form form;
    form.Add("login", "user name").Add("password", "p&ss=w/ö+").Add("city_id", 1).Add("empty", "");
    auto ex = Exchange(client_, Request::PostForm(Servers().CaptureUrl("/sign/in"), form), GetParam());
    ASSERT_FALSE(ex.HasError()) << ex.error();
    EXPECT_EQ(ex.text(), "ok");
    std::string raw = Servers().LastCaptured();
    EXPECT_TRUE(raw.starts_with("POST /sign/in HTTP/1.1\r\n")) << raw;
    EXPECT_NE(HeaderBlock(raw).find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos)
        << raw;
    // Spaces become %20, not '+', and a literal '+' becomes %2B. The ö is escaped per UTF-8 byte
    // as %C3%B6, and the empty field still appears with its '='.
    EXPECT_EQ(BodyOf(raw), "login=user%20name&password=p%26ss%3Dw%2F%C3%B6%2B&city_id=1&empty=");
}

TEST_P(HttpModes, MultipartFormGoesOutWithEachFieldItsOwnPart) {
    // The sample holds a NUL, line breaks and a trailing "--", so it breaks code that treats the
    // file as a C string, converts line ends or confuses content with a boundary. The length of 12
    // is needed to get past the NUL.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01--", 12);
    Form form;
    form.Add("target_id", 9999).AddFile("file", png, "overlayimage1.png", "image/png").Add("token", "tök");
    auto ex =
        Exchange(client_, Request::PostForm(Servers().CaptureUrl("/api/target-file/add"), form), GetParam());
    ASSERT_FALSE(ex.HasError()) << ex.error();
    std::string raw = Servers().LastCaptured();
    std::string headers = HeaderBlock(raw);
    const std::string kType = "\r\nContent-Type: multipart/form-data; boundary=";
    size_t at = headers.find(kType);
    ASSERT_NE(at, std::string::npos) << headers;
    size_t start = at + kType.size();
    // The boundary is chosen by the client, so it is cut out of the header, from the end of
    // "boundary=" to the next line break, and then used to build the expected body.
    std::string boundary = headers.substr(start, headers.find("\r\n", start) - start);
    ASSERT_FALSE(boundary.empty());
    std::string expected =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"target_id\"\r\n\r\n9999\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"overlayimage1.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        png +
        "\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntök\r\n"
        "--" +
        boundary + "--\r\n";
    EXPECT_EQ(BodyOf(raw), expected);
}

TEST_P(HttpModes, HeadersGoOutInOrderWithTheirCaseAndEmptyValues) {
    Request r = Request::Post(Servers().CaptureUrl("/targets"), "{\"name\":\"a\"}");
    r.SetHeader("host", "vws.example.com");
    r.SetHeader("date", "Tue, 10 Dec 2019 08:05:09 GMT");
    // Set empty here and given its value three calls later, this header must keep its place
    // between date and X-Mixed-Case in the bytes checked below.
    r.SetHeader("content-type", "");
    r.SetHeader("X-Mixed-Case", "1");
    r.SetHeader("authorization", "VWS key:sig=");
    r.SetHeader("content-type", "application/json");  // replaces in place
    auto ex = Exchange(client_, r, GetParam());
    ASSERT_FALSE(ex.HasError()) << ex.error();
    std::string raw = Servers().LastCaptured();
    // curl writes the host header itself, as "Host:" with the value given; there is only one.
    EXPECT_NE(raw.find("\r\nHost: vws.example.com\r\n"), std::string::npos) << raw;
    // Leaving out the first letter lets the search match both "Host:" and "host:", so a second
    // header in either case would be found.
    EXPECT_EQ(raw.find("ost:", raw.find("ost:") + 1), std::string::npos) << raw;
    EXPECT_NE(raw.find("date: Tue, 10 Dec 2019 08:05:09 GMT\r\ncontent-type: application/json\r\n"
                       "X-Mixed-Case: 1\r\nauthorization: VWS key:sig=\r\n"),
              std::string::npos)
        << raw;
    // The capture server sends no interim 100 answer, so a request with "Expect: 100-continue"
    // would make curl hold the body back for a while.
    EXPECT_EQ(raw.find("Expect"), std::string::npos) << raw;
    EXPECT_EQ(BodyOf(raw), "{\"name\":\"a\"}");

    // An empty value has to go out as "content-type:" with nothing after it. curl drops a custom
    // header given in that form unless it is passed with a semicolon, so this case needs handling
    // of its own.
    Request empty = Request::Get(Servers().CaptureUrl("/summary"));
    empty.SetHeader("content-type", "");
    empty.SetHeader("date", "d");
    ASSERT_FALSE(Exchange(client_, empty, GetParam()).HasError());
    raw = Servers().LastCaptured();
    EXPECT_TRUE(raw.starts_with("GET /summary HTTP/1.1\r\n")) << raw;
    EXPECT_NE(raw.find("\r\ncontent-type:\r\ndate: d\r\n"), std::string::npos) << raw;
}

TEST_P(HttpModes, ErrorStatusesGiveTheStatusLine) {
    const std::pair<int, const char*> cases[] = {
        {404, "HTTP/1.1 404 Not Found"},
        {422, "HTTP/1.1 422 Unprocessable Entity"},
        {500, "HTTP/1.1 500 Internal Server Error"},
    };
    for (auto [status, text] : cases) {
        auto ex =
            Exchange(client_, Request::Get(Servers().Url("/status/" + std::to_string(status))), GetParam());
        EXPECT_TRUE(ex.IsDone());
        EXPECT_FALSE(ex.networkError());
        EXPECT_TRUE(ex.HasError());
        EXPECT_EQ(ex.statusCode(), status);
        EXPECT_EQ(ex.error(), text);
        EXPECT_EQ(ex.ToError().code, ErrorCode::Http);
        EXPECT_EQ(ex.text(), "{\"error\":\"refused\"}");
    }
    auto ok = Exchange(client_, Request::Get(Servers().Url("/status/201")), GetParam());
    EXPECT_FALSE(ok.HasError());
    EXPECT_EQ(ok.error(), "");
}

TEST_P(HttpModes, TransportFailuresAreNetworkErrors) {
    Bounds quick;
    // The silent server never answers, so this timeout is what ends that case; 300 ms keeps the
    // test short in each mode.
    quick.totalTimeout = std::chrono::milliseconds(300);
    client_.SetBounds(quick);
    const std::string urls[] = {
        Servers().RefusedUrl(),                                // connection refused
        Servers().SilentUrl(),                                 // accepts, never answers
        "https://127.0.0.1:" + Servers().Url("/").substr(17),  // TLS to a plain server
        "http://name.invalid/",                                // name resolution
        "ftp://127.0.0.1/",                                    // not http
    };
    for (const auto& url : urls) {
        auto ex = Exchange(client_, Request::Get(url), GetParam());
        EXPECT_TRUE(ex.IsDone()) << url;
        EXPECT_TRUE(ex.networkError()) << url;
        EXPECT_TRUE(ex.HasError()) << url;
        EXPECT_FALSE(ex.error().empty()) << url;
        // The Http code is kept for answers that arrived with an error status; here no answer
        // came, so callers can tell the two apart by code.
        EXPECT_NE(ex.ToError().code, ErrorCode::Http) << url;
    }
}

TEST_P(HttpModes, AnswersAboveTheCapAreRefused) {
    // Both routes offer 70 MiB against a cap of 64 MiB (67108864 bytes). The chunked one announces
    // no size, so the cap has to be applied to the bytes as they arrive, while the other declares
    // its length up front. Either way the partial body must be discarded.
    for (const char* path : {"/big-chunked", "/big-length"}) {
        auto ex = Exchange(client_, Request::Get(Servers().Url(path)), GetParam());
        EXPECT_TRUE(ex.networkError()) << path;
        EXPECT_EQ(ex.ToError().code, ErrorCode::TooLarge) << path;
        EXPECT_EQ(ex.error(), "answer larger than 67108864 bytes");
        EXPECT_TRUE(ex.text().empty());
    }
}

TEST_P(HttpModes, VerbsBodiesAndAnswers) {
    auto get = Exchange(client_, Request::Get(Servers().Url("/binary")), GetParam());
    EXPECT_EQ(get.statusCode(), 200);
    ASSERT_EQ(get.bytes().size(), 3u);
    EXPECT_EQ(get.bytes()[2], 0xff);

    Request post = Request::Post(Servers().Url("/echo"), "{\"a\":1}");
    post.SetHeader("Content-Type", "application/json");
    EXPECT_EQ(Exchange(client_, post, GetParam()).text(), "POST application/json {\"a\":1}");
    Request put = Request::Put(Servers().Url("/echo"), "{\"b\":2}");
    put.SetHeader("Content-Type", "application/json");
    EXPECT_EQ(Exchange(client_, put, GetParam()).text(), "PUT application/json {\"b\":2}");

    // The server sends the same JSON body to both deletes of /item. Without the second argument
    // the exchange drops it and text() is empty; with true it is kept.
    auto dropped = Exchange(client_, Request::Delete(Servers().Url("/item")), GetParam());
    EXPECT_FALSE(dropped.HasError());
    EXPECT_EQ(dropped.text(), "");
    EXPECT_EQ(Exchange(client_, Request::Delete(Servers().Url("/item"), true), GetParam()).text(),
              "{\"result_code\":\"Success\"}");
    EXPECT_EQ(Exchange(client_, Request::Delete(Servers().Url("/missing")), GetParam()).error(),
              "HTTP/1.1 404 Not Found");

    // The server sets "Retry-After", so the lookup by a lowercase name shows that Header ignores
    // case.
    auto retry = Exchange(client_, Request::Get(Servers().Url("/retry")), GetParam());
    EXPECT_EQ(retry.Header("retry-after"), "7");
    // Redirects are handed to the caller as they are. Had the client followed this one to /ok, the
    // text would be "hello" with status 200.
    auto redirect = Exchange(client_, Request::Get(Servers().Url("/redirect")), GetParam());
    EXPECT_EQ(redirect.statusCode(), 302);
    EXPECT_NE(redirect.text(), "hello");
}

TEST_P(HttpModes, TheTransferLogTimesEachRequestWithoutItsQuery) {
    arcon::test_support::LogCapture log;
    (void)Exchange(client_, Request::Get(Servers().Url("/status/201?token=hidden")), GetParam());
    EXPECT_TRUE(log.lines.empty()) << "off unless asked for";
    // The switch is static and so reaches beyond client_. It is turned off again before the
    // assertions, because a failing ASSERT returns early and would leave logging on for later
    // tests.
    HttpClient::SetTransferLog(true);
    (void)Exchange(client_, Request::Get(Servers().Url("/status/404?token=hidden")), GetParam());
    HttpClient::SetTransferLog(false);
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string& line = log.lines[0];
    // The logged URL ends before the '?', so query values such as tokens stay out of the log.
    EXPECT_TRUE(line.starts_with("transfer: GET " + Servers().Url("/status/404") + " 404 in ")) << line;
    EXPECT_NE(line.find(" ms (connect "), std::string::npos) << line;
    EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpModes, ::testing::Values(Mode::Blocking, Mode::Async, Mode::Threaded),
                         [](const auto& info) {
                             return info.param == Mode::Blocking ? "Blocking"
                                    : info.param == Mode::Async  ? "Async"
                                                                 : "Threaded";
                         });

TEST(HttpNetworkThread, TransfersMoveWithoutPollsAndCompleteOnlyInPoll) {
    HttpClient client;
    client.StartNetworkThread();
    // This request stays unanswered for the whole test. It keeps the count of pending transfers at
    // one or more, which is why the loop below waits for the count to drop to 1, not 0.
    auto silent = client.Send(Request::Get(Servers().SilentUrl()));
    auto sent = client.Send(Request::Post(Servers().CaptureUrl("/moved/by/the/thread"), "{}"));
    EXPECT_EQ(client.pendingCount(), 2u);
    // Nobody polls or waits on the client: the request reaches the server all the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The path is searched for because the server may still hold a request captured by an earlier
    // test. The deadline turns a stalled thread into a failure, not a hang.
    while (Servers().LastCaptured().find("/moved/by/the/thread") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(Servers().LastCaptured().find("/moved/by/the/thread"), std::string::npos);
    // The exchange reports done only from Poll(), on the caller's thread.
    while (client.pendingCount() > 1 && std::chrono::steady_clock::now() < deadline) {
        // With two exchanges still pending, this one must not look done, even if the thread has
        // already received its answer. Wait sleeps until there is something to collect, and Poll
        // then completes it.
        EXPECT_FALSE(sent->IsDone());
        client.Wait(std::chrono::milliseconds(20));
        client.Poll();
    }
    ASSERT_TRUE(sent->IsDone());
    EXPECT_EQ(sent->text(), "ok");
    EXPECT_FALSE(silent->IsDone());
    // The silent transfer is still under way, so the call declines and returns false.
    EXPECT_FALSE(client.CloseIdleConnections());

    // Stopped with a request under way: the caller's polls move it from now on, the client's end ends it.
    client.StopNetworkThread();
    EXPECT_FALSE(client.networkThreadRunning());
    client.Poll();
    EXPECT_EQ(client.pendingCount(), 1u);
    EXPECT_FALSE(silent->IsDone());
}

// A server that keeps connections alive and answers with the client side port of each one, which tells a
// reused connection from a new one.
class KeepAliveServer {
public:
    // The order matters: the route is registered before the server listens, the port is known
    // before the thread starts, and the constructor returns only once the server is running, so
    // Url() is usable at once and stop() in the destructor finds a running server.
    KeepAliveServer() {
        server_.Get("/peer-port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~KeepAliveServer() {
        // stop() makes listen_after_bind return so that join can finish; destroying a std::thread
        // that is still joinable would terminate the program.
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/peer-port"; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(HttpConnections, IdleConnectionsAreReusedUntilClosed) {
    KeepAliveServer server;
    HttpClient client;
    auto port = [&] {
        auto exchange = client.Send(Request::Get(server.Url()));
        client.RunUntilDone(*exchange);
        return exchange->text();
    };
    const std::string first = port();
    ASSERT_FALSE(first.empty());
    // The same client-side port in both answers means that the second request travelled over the
    // first one's connection.
    EXPECT_EQ(port(), first);

    auto underWay = client.Send(Request::Get(server.Url()));
    // Closing is refused as a whole while a transfer is under way, and the connection it uses
    // survives, as the unchanged port shows afterwards.
    EXPECT_FALSE(client.CloseIdleConnections());
    client.RunUntilDone(*underWay);
    EXPECT_EQ(underWay->text(), first);

    EXPECT_TRUE(client.CloseIdleConnections());
    EXPECT_NE(port(), first);
    // Closed again, so that the server's stop does not wait out its keep-alive timeout.
    client.CloseIdleConnections();
}

// A component whose task sends two requests one after the other and records what came back.
struct Outcome {
    std::vector<std::string> texts;
    bool finished = false;
};

class Fetcher : public engine::Component {
public:
    Outcome* outcome = nullptr;
    void Setup() override { StartTask(Fetch()); }

private:
    // The second request is not created until the first exchange is done. The shared pointers are
    // locals of the coroutine, so each exchange stays alive across its suspension. outcome is
    // first used after the first co_await, which lets the test set it once AddComponent has
    // returned.
    engine::Task Fetch() {
        auto first = HttpClient::Shared().Send(Request::Get(Servers().Url("/ok")));
        co_await *first;
        outcome->texts.push_back(first->text());
        auto second = HttpClient::Shared().Send(Request::Get(Servers().Url("/status/404")));
        co_await *second;
        outcome->texts.push_back(second->error());
        outcome->finished = true;
    }
};

class HttpEngineTest : public ::testing::Test {
protected:
    Outcome outcome_;  // outlives the engine
};

TEST_F(HttpEngineTest, TasksAwaitExchangesDrivenByTheFrameLoop) {
    engine::Engine engine;
    auto* fetcher = engine.CreateObject("fetcher")->AddComponent<Fetcher>();
    fetcher->outcome = &outcome_;
    // Each Step lets the shared client complete exchanges and resume the task, and Wait sleeps up
    // to 20 ms for network activity instead of spinning. At 1000 frames a stuck task gives up
    // after roughly 20 seconds.
    for (int frame = 0; frame < 1000 && !outcome_.finished; ++frame) {
        engine.Step(0.016);
        HttpClient::Shared().Wait(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(outcome_.finished);
    EXPECT_EQ(outcome_.texts, (std::vector<std::string>{"hello", "HTTP/1.1 404 Not Found"}));
    EXPECT_EQ(HttpClient::Shared().pendingCount(), 0u);
}

TEST_F(HttpEngineTest, AClientDestroyedWithTransfersUnderWayEndsThem) {
    engine::Engine engine;
    // Declared outside the block, this pointer keeps the exchange alive after its client is gone,
    // so the test can see that destruction marked it done with a network error. Anyone waiting on
    // it would otherwise wait forever.
    std::shared_ptr<HttpExchange> pending;
    {
        HttpClient client;
        pending = client.Send(Request::Get(Servers().SilentUrl()));
        engine.Step(0.016);
    }
    engine.Step(0.016);  // the client's frame hook is gone with it
    EXPECT_TRUE(pending->IsDone());
    EXPECT_TRUE(pending->networkError());
}

TEST(Form, UrlEncodingAndFileDetection) {
    Form f;
    f.Add("a b", "x~y.z_-").Add("n", -5);
    EXPECT_FALSE(f.HasFile());
    // The characters '~', '.', '_' and '-' stay as they are, while the space in the name is
    // escaped just as it would be in a value.
    EXPECT_EQ(f.UrlEncoded(), "a%20b=x~y.z_-&n=-5");
    f.AddFile("image", std::string("\x01"), "overlayimage.png", "image/png");
    EXPECT_TRUE(f.HasFile());
}

}  // namespace
}  // namespace arcon::net
