// g++ 12 with -fsanitize=address at -O2 reports std::regex's own compiler state as maybe uninitialized
// (a false positive inside <regex>, which this file instantiates for the routes).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "local_services/http_server.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <sys/resource.h>

#include "local_services/multipart_body.h"

namespace arcon::local_services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// The pattern is compiled here, so a malformed one throws std::regex_error at registration and not
// during a request. Add the routes before the server starts: Impl takes its largest body limit
// from them once, and sessions keep pointers to the entries.
HttpRoutes& HttpRoutes::Add(std::string method, const std::string& pattern, HttpHandler handler,
                            size_t maxBody) {
    routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler), maxBody});
    return *this;
}

HttpRoutes& HttpRoutes::Get(const std::string& pattern, HttpHandler handler, size_t maxBody) {
    return Add("GET", pattern, std::move(handler), maxBody);
}
HttpRoutes& HttpRoutes::Post(const std::string& pattern, HttpHandler handler, size_t maxBody) {
    return Add("POST", pattern, std::move(handler), maxBody);
}
HttpRoutes& HttpRoutes::Put(const std::string& pattern, HttpHandler handler, size_t maxBody) {
    return Add("PUT", pattern, std::move(handler), maxBody);
}
HttpRoutes& HttpRoutes::Delete(const std::string& pattern, HttpHandler handler, size_t maxBody) {
    return Add("DELETE", pattern, std::move(handler), maxBody);
}
HttpRoutes& HttpRoutes::set_error_handler(HttpHandler handler) {
    errorHandler_ = std::move(handler);
    return *this;
}
HttpRoutes& HttpRoutes::set_exception_handler(HttpExceptionHandler handler) {
    exceptionHandler_ = std::move(handler);
    return *this;
}

// The pattern must match the whole path, and the first route that fits both path and method wins,
// so a specific pattern has to be added before a general one that covers it. `pathKnown` tells a
// path that exists under another method from one that no route matches.
const HttpRoutes::Route* HttpRoutes::Find(std::string_view method, const std::string& path,
                                          bool& pathKnown) const {
    pathKnown = false;
    for (const Route& r : routes_) {
        if (!std::regex_match(path, r.pattern)) continue;
        pathKnown = true;
        if (r.method == method) return &r;
    }
    return nullptr;
}

bool IsLoopbackAddress(std::string_view address) {
    boost::system::error_code ec;
    auto a = asio::ip::make_address(std::string(address), ec);
    if (ec) return address == "localhost";
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().is_loopback();
    return a.is_loopback();
}

// A session that could not read its peer's address passes "-", which is no address and not
// "localhost", so it does not count as loopback.
bool IsLoopbackPeer(const httplib::Request& request) { return IsLoopbackAddress(request.remote_addr); }

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; `plusIsSpace` for query strings. A broken escape is kept as it was sent.
std::string Decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%41" becomes A, while "100%" and "%zz" fall through and are copied one character at a
        // time.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && text[i] == '+' ? ' ' : text[i]);
    }
    return out;
}

// Params is a multimap, so a name given twice keeps both values, and a name without '=' gets an
// empty one. Names and values are decoded after splitting, so an escaped & or = stays part of its
// text.
void ParseQuery(std::string_view query, httplib::Params& params) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        params.emplace(Decode(pair.substr(0, eq), true),
                       eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1), true));
    }
}

// Listening for 1,000 clients needs more descriptors than the usual soft limit of 1,024.
void RaiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        // Raises the soft limit to the hard one, but not beyond 65536: with a hard limit of 4096
        // the result is 4096. A failure is ignored and leaves the limit as it was.
        rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
        if (limit.rlim_cur >= wanted) return;
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    });
}

constexpr size_t kReadChunk = size_t{64} * 1024;
constexpr auto kLinger = std::chrono::milliseconds(2000);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The time that `bytes` may take at the slowest rate allowed: 50,000 bytes at 1,000 per second
// give 50,000 ms. A rate of 0 adds no time, so only the grace period counts.
std::chrono::milliseconds AtRate(size_t bytes, size_t perSecond) {
    if (perSecond == 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(bytes * 1000 / perSecond));
}

}  // namespace

// A connection as the server's registry sees it, for the connection cap.
class SessionBase {
public:
    // The phase chooses the read deadline, and it also tells Admit which connections may be closed
    // to make room.
    enum class Phase { Idle, Head, Body, Handling, Writing, Lingering };
    virtual ~SessionBase() = default;
    virtual void Close() = 0;

    Phase phase = Phase::Idle;
    // When the current phase began. Deadlines count from here and Admit compares it to find the
    // oldest, so it must change together with `phase`.
    SteadyClock::time_point since = SteadyClock::now();
    // The session's own place in the registry, for removal without a search. It is valid only
    // while `registered` is true; list iterators survive the removal of other entries.
    std::list<SessionBase*>::iterator entry;
    bool registered = false;
};

// What exists while the server runs. One thread runs `io` and does all the socket work, so
// sessions and their registry need no lock; route handlers run on `pool` so that a slow one does
// not hold up other connections. A request goes from the server thread to the pool and its answer
// is posted back. Other threads may touch the sessions only by posting to `io`.
class HttpServer::Impl {
public:
    // Without a configured worker count the pool follows the processor count within 2 to 8: an
    // unknown count, reported as 0, gives 2 threads, and 32 processors give 8.
    Impl(const HttpLimits& limits, const HttpRoutes& routes, std::function<void(const HttpAccess&)> log)
        : limits(limits),
          routes(routes),
          accessLog(std::move(log)),
          pool(static_cast<size_t>(
              limits.workers > 0
                  ? limits.workers
                  : std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 2, 8))) {
        // The parser needs a body limit before the route is known, so it starts with the largest
        // of them and OnHeader narrows it.
        for (const auto& r : routes.routes()) maxBody = std::max(maxBody, r.maxBody);
    }

    void Accept();
    void Admit(tcp::socket socket);
    void Register(SessionBase* s) {
        s->entry = sessions.insert(sessions.end(), s);
        s->registered = true;
    }
    void Unregister(SessionBase* s) {
        // Both Close and the session's destructor come here, so the second call has to do nothing.
        if (!s->registered) return;
        sessions.erase(s->entry);
        s->registered = false;
    }
    void CloseAll() {
        boost::system::error_code ec;
        acceptor.close(ec);
        retry.cancel();
        // Works on a copy, because each Close removes its session from the list being walked.
        std::vector<SessionBase*> all(sessions.begin(), sessions.end());
        for (SessionBase* s : all) s->Close();
    }

    HttpLimits limits;
    const HttpRoutes& routes;
    std::function<void(const HttpAccess&)> accessLog;
    size_t maxBody = 0;
    // Atomic because Stop sets it on the caller's thread while the server thread and the pool read
    // it.
    std::atomic<bool> stopping{false};

    std::list<SessionBase*> sessions;  // touched on the server thread only
    // Declared after `sessions` so that it is destroyed first: dropping its pending handlers can
    // destroy sessions, whose destructors still use that list.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    std::optional<asio::ssl::context> tls;
    asio::thread_pool pool;
    std::thread thread;
};

namespace {

// One client connection, over a plain or a TLS stream. Its cycle is BeginRequest, Read, OnRead,
// Parse, OnHeader, Dispatch and Write, then BeginRequest again or Linger. Each pending operation
// holds a shared pointer to the session, which therefore lives until its last callback has gone.
// Apart from the handler call that Dispatch posts to the pool, its methods run on the server
// thread, one socket operation at a time.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HttpServer::Impl& server, Stream stream) : server_(server), stream_(std::move(stream)) {
        boost::system::error_code ec;
        auto& socket = beast::get_lowest_layer(stream_).socket();
        auto remote = socket.remote_endpoint(ec);
        if (!ec) {
            auto address = remote.address();
            if (address.is_v6() && address.to_v6().is_v4_mapped()) address = address.to_v6().to_v4();
            peer_ = address.to_string();
            peerPort_ = remote.port();
        }
        auto local = socket.local_endpoint(ec);
        if (!ec) {
            local_ = local.address().to_string();
            localPort_ = local.port();
        }
        server_.Register(this);
    }
    ~Session() override { server_.Unregister(this); }

    // Separate from the constructor because shared_from_this works only once a shared pointer owns
    // the session.
    void Run() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            BeginRequest();
        } else {
            since = SteadyClock::now();
            // A TLS handshake counts as sending a head: it has the same deadline, and Admit may
            // close a stalled one to make room.
            phase = Phase::Head;
            beast::get_lowest_layer(stream_).expires_after(server_.limits.headDeadline);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec || self->closed_) return self->Close();
                                        self->BeginRequest();
                                    });
        }
    }

    // May be called any number of times. Closing the socket cancels the pending operation, whose
    // callback then lets go of the session, so the object outlives this call.
    void Close() override {
        if (closed_) return;
        closed_ = true;
        server_.Unregister(this);
        boost::system::error_code ec;
        auto& socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

private:
    void SetPhase(Phase p) {
        phase = p;
        since = SteadyClock::now();
    }

    void BeginRequest() {
        // A Beast parser reads a single message, so each request gets a new one.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
        parser_->body_limit(std::max<std::uint64_t>(server_.maxBody, 1));
        route_ = nullptr;
        bodyBytes_ = 0;
        // Placeholders for the log and the error handler, in case the request is refused before
        // its head could be read.
        method_ = "-";
        path_ = "-";
        SetPhase(Phase::Idle);
        // A client may send its next request without waiting for the answer. Those bytes are in
        // the buffer already, and waiting for a read first could stall until the idle timeout.
        if (buffer_.size() > 0) {
            StartHead();
            return Parse();
        }
        Read();
    }

    void StartHead() {
        SetPhase(Phase::Head);
        // Counted from the first bytes of the request, so the logged time leaves out the idle wait
        // on a kept connection.
        requestStart_ = SteadyClock::now();
    }

    SteadyClock::time_point Deadline() const {
        const HttpLimits& l = server_.limits;
        switch (phase) {
            case Phase::Idle:
                return since + l.idleTimeout;
            case Phase::Head:
                return since + l.headDeadline;
            case Phase::Body:
                // Every byte received pushes the deadline back, so the client must keep up an
                // average rate: at a minimum of 1,000 per second, 20,000 bytes received allow 20
                // seconds beyond the grace.
                return since + l.bodyGrace + AtRate(bodyBytes_, l.minBodyBytesPerSecond);
            default:
                return since + l.writeGrace;
        }
    }

    void Read() {
        // An absolute time counted from the start of the phase. Sending a head one byte at a time
        // therefore does not extend its deadline.
        beast::get_lowest_layer(stream_).expires_at(Deadline());
        stream_.async_read_some(
            buffer_.prepare(kReadChunk),
            [self = this->shared_from_this()](beast::error_code ec, size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(beast::error_code ec, size_t n) {
        if (closed_) return;
        // The end of the stream and an expired deadline arrive here too; the connection closes
        // without an answer or a log entry.
        if (ec) return Close();
        buffer_.commit(n);
        if (phase == Phase::Idle) StartHead();
        // Counts bytes as read from the stream, including the framing of a chunked body.
        if (phase == Phase::Body) bodyBytes_ += n;
        Parse();
    }

    void Parse() {
        // Feeds the parser what is buffered. It stops by itself after the head, which lets
        // OnHeader set the route's limit before any body is parsed. Once a message is complete the
        // loop ends, and bytes of a following request stay in the buffer.
        while (buffer_.size() > 0 && !parser_->is_done()) {
            beast::error_code ec;
            size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            // Not a failure: the piece is incomplete, its bytes stay in the buffer, and the next
            // read adds to them.
            if (ec == http::error::need_more) break;
            if (ec == http::error::body_limit) return Refuse(413);
            if (ec == http::error::header_limit) return Refuse(431);
            if (ec) return Refuse(400);
            if (phase == Phase::Head && parser_->is_header_done()) {
                if (!OnHeader()) return;
            }
            // No progress without an error means more input is needed; going round again would
            // spin.
            if (used == 0) break;
        }
        if (parser_->is_done()) return Dispatch();
        Read();
    }

    // Picks the route and its body limit once the head is in. False when the request is answered
    // already or the parse resumes after a write.
    bool OnHeader() {
        const auto& head = parser_->get();
        method_ = std::string(head.method_string());
        std::string_view target(head.target().data(), head.target().size());
        // Routes see the path decoded and without its query: "/a%20b?x=1" is matched as "/a b". A
        // plus sign stays a plus sign here.
        path_ = Decode(target.substr(0, target.find('?')), false);
        bool known = false;
        // `known` is not used further, so a path that exists under another method gets the same
        // 404 as an unknown one.
        route_ = server_.routes.Find(method_, path_, known);
        if (!route_) {
            Refuse(404);
            return false;
        }
        auto length = parser_->content_length();
        // A declared length is judged before the body is read, so an oversized upload is turned
        // down at once.
        if (length && *length > route_->maxBody) {
            Refuse(413);
            return false;
        }
        // A chunked body declares no length, so on a route that takes no body it is refused here.
        // On other routes the parser's limit stops it when it grows too long.
        if (!length && parser_->chunked() && route_->maxBody == 0) {
            Refuse(413);
            return false;
        }
        parser_->body_limit(std::max<std::uint64_t>(route_->maxBody, 1));
        parser_->eager(true);
        SetPhase(Phase::Body);
        // Body bytes that came in the same read as the head count toward the rate as well.
        bodyBytes_ = buffer_.size();
        auto expect = head[http::field::expect];
        // Such a client holds its body back until it is told to go on. Parsing resumes in the
        // callback, hence the false below; the refusals above come first, so a body that would be
        // rejected is not asked for.
        if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                  if (ec || self->closed_) return self->Close();
                                  self->Parse();
                              });
            beast::get_lowest_layer(stream_).expires_at(Deadline());
            return false;
        }
        return true;
    }

    // Rebuilds the message as an httplib request, runs the handler on the pool and posts the
    // answer back to the server thread. Nothing is read from the connection meanwhile, so a client
    // that goes away is noticed only when the answer is written.
    void Dispatch() {
        SetPhase(Phase::Handling);
        // Moves the message out and leaves the parser spent; BeginRequest makes a new one.
        auto message = parser_->release();
        keepAlive_ = message.keep_alive();
        auto req = std::make_shared<httplib::Request>();
        req->method = method_;
        std::string_view target(message.target().data(), message.target().size());
        req->target = std::string(target);
        req->path = path_;
        if (size_t q = target.find('?'); q != std::string_view::npos)
            ParseQuery(target.substr(q + 1), req->params);
        req->version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        // Headers are a multimap, so a repeated field keeps all its values.
        for (const auto& field : message)
            req->headers.emplace(std::string(field.name_string()), std::string(field.value()));
        req->body = std::move(message.body());
        req->remote_addr = peer_;
        req->remote_port = peerPort_;
        req->local_addr = local_;
        req->local_port = localPort_;
        if (req->is_multipart_form_data()) {
            // Left empty when the body does not split: the handler, which may want to authenticate first,
            // decides what a malformed body gets.
            auto parts =
                ParseMultipartBody(req->body, MultipartBoundary(req->get_header_value("Content-Type")));
            if (parts)
                for (const MultipartPart& part : *parts)
                    req->files.emplace(part.name,
                                       httplib::MultipartFormData{part.name, std::string(part.content),
                                                                  part.fileName, part.contentType});
        }
        const HttpRoutes::Route* route = route_;
        HttpServer::Impl& server = server_;
        asio::post(server_.pool, [self = this->shared_from_this(), req, route, &server] {
            if (server.stopping) return;
            auto res = std::make_shared<httplib::Response>();
            res->status = 200;
            // Find does not keep the captures, so the match is repeated for the handler. The
            // results point into req->path, which must not change while they are in use.
            std::regex_match(req->path, req->matches, route->pattern);
            try {
                route->handler(*req, *res);
            } catch (...) {
                // Whatever the failed handler had put in the body is dropped, so that half an
                // answer does not go out. The exception handler may then fill in its own; if that
                // throws as well, the body is emptied again.
                res->status = 500;
                res->body.clear();
                if (server.routes.exceptionHandler()) {
                    try {
                        server.routes.exceptionHandler()(*req, *res, std::current_exception());
                    } catch (...) {
                        res->body.clear();
                    }
                }
            }
            // A status line has room for three digits only; anything else becomes 500, before the
            // error handler looks at the status.
            if (res->status < 100 || res->status > 999) res->status = 500;
            if (res->status >= 400 && server.routes.errorHandler()) server.routes.errorHandler()(*req, *res);
            // Write uses the session's state, so it has to run on the server thread. The captured
            // `res` keeps the answer alive until then.
            asio::post(server.io, [self, res] { self->Write(*res, false); });
        });
    }

    // Answers a request that no handler sees, and closes the connection: its body, if any, is not read.
    void Refuse(int status) {
        httplib::Response res;
        res.status = status;
        if (server_.routes.errorHandler()) {
            // The error handler gets just the method, path and peer address, with no headers or
            // body. Here it runs on the server thread, where a slow one would hold up every
            // connection.
            httplib::Request req;
            req.method = method_;
            req.path = path_;
            req.remote_addr = peer_;
            server_.routes.errorHandler()(req, res);
        }
        Write(res, true);
    }

    void Write(const httplib::Response& res, bool close) {
        // The connection was closed while the handler ran. The request is still logged, with 0
        // bytes sent.
        if (closed_) return Log(res.status, 0);
        SetPhase(Phase::Writing);
        response_.emplace(static_cast<http::status>(res.status), 11);
        for (const auto& [name, value] : res.headers) {
            // Both are worked out below from the body and from keepAlive_; a handler's own copy
            // could contradict them. The other headers are inserted rather than set, so repeated
            // ones such as Set-Cookie survive.
            if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection")) continue;
            response_->insert(name, value);
        }
        // Copied into a member because the write goes on after this call returns, when `res` may
        // be gone.
        response_->body() = res.body;
        response_->keep_alive(keepAlive_ && !close);
        response_->prepare_payload();
        const size_t bytes = res.body.size();
        const int status = res.status;
        responseKeepAlive_ = keepAlive_ && !close;
        // One deadline for the whole answer, longer for a larger body, so a client that reads too
        // slowly is cut off.
        beast::get_lowest_layer(stream_).expires_at(since + server_.limits.writeGrace +
                                                    AtRate(bytes, server_.limits.minBodyBytesPerSecond));
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this(), bytes, status](beast::error_code ec, size_t) {
                              // Logged whether or not the write succeeded; `bytes` is the size of
                              // the body, not a count of what was sent.
                              self->Log(status, bytes);
                              self->response_.reset();
                              if (ec || self->closed_) return self->Close();
                              if (!self->responseKeepAlive_) return self->Linger();
                              self->BeginRequest();
                          });
    }

    // After an answer that ends the connection, the rest of what the client sends is read and dropped
    // for a short while, so that a client still sending a refused body gets to read the answer instead
    // of a reset. Nothing read here is kept.
    void Linger() {
        auto& socket = beast::get_lowest_layer(stream_).socket();
        boost::system::error_code ec;
        // Tells the client that the answer is complete while its own sending side stays open.
        socket.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        SetPhase(Phase::Lingering);
        buffer_.clear();
        Drain();
    }

    void Drain() {
        // Counted from the start of lingering, so a client that keeps sending is still cut off
        // after 2 seconds. Reading goes below TLS, as the bytes are thrown away undecrypted.
        beast::get_lowest_layer(stream_).expires_at(since + kLinger);
        beast::get_lowest_layer(stream_).async_read_some(
            buffer_.prepare(kReadChunk), [self = this->shared_from_this()](beast::error_code ec, size_t) {
                if (ec || self->closed_) return self->Close();
                self->buffer_.clear();
                self->Drain();
            });
    }

    // Runs on the server thread, and so does the access log callback; a slow callback delays every
    // connection.
    void Log(int status, size_t bytes) {
        if (!server_.accessLog) return;
        HttpAccess a;
        a.time = std::chrono::system_clock::now();
        a.client = peer_;
        a.method = method_;
        a.path = path_;
        a.status = status;
        a.bytes = bytes;
        a.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - requestStart_);
        server_.accessLog(a);
    }

    HttpServer::Impl& server_;
    Stream stream_;
    // Outlives the single request, as it may already hold the start of the next one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    const HttpRoutes::Route* route_ = nullptr;
    std::string peer_ = "-", local_;
    int peerPort_ = -1, localPort_ = -1;
    std::string method_ = "-", path_ = "-";
    size_t bodyBytes_ = 0;
    bool keepAlive_ = true;
    bool responseKeepAlive_ = true;
    bool closed_ = false;
    SteadyClock::time_point requestStart_ = SteadyClock::now();
};

}  // namespace

// Keeps one accept pending and starts the next from its callback. The chain ends when the acceptor
// is closed or the server is stopping.
void HttpServer::Impl::Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping) return;
        if (ec) {
            // Out of descriptors or a like fault: try again shortly instead of spinning.
            retry.expires_after(std::chrono::milliseconds(20));
            retry.async_wait([this](boost::system::error_code e) {
                if (!e && !stopping) Accept();
            });
            return;
        }
        Admit(std::move(socket));
        Accept();
    });
}

void HttpServer::Impl::Admit(tcp::socket socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    // At the cap a newcomer gets in only if an existing connection can be given up. With every
    // connection busy, the new socket is closed without an answer.
    if (sessions.size() >= limits.maxConnections) {
        // The oldest idle connection goes first, then the one that has been sending its head longest;
        // connections with a request being read, handled or answered are kept.
        SessionBase* victim = nullptr;
        // Lingering connections go even before idle ones, as they have had their answer. Within a
        // phase the smallest `since`, the longest wait, is chosen.
        for (auto wanted :
             {SessionBase::Phase::Lingering, SessionBase::Phase::Idle, SessionBase::Phase::Head}) {
            for (SessionBase* s : sessions)
                if (s->phase == wanted && (!victim || s->since < victim->since)) victim = s;
            if (victim) break;
        }
        if (!victim) {
            socket.close(ec);
            return;
        }
        // Takes the victim off the registry at once, so the count is below the cap before the new
        // session registers.
        victim->Close();
    }
    if (tls) {
        auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls));
        // The local pointer ends with this block; from then on the operation that Run has started
        // keeps the session alive.
        s->Run();
    } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)));
        s->Run();
    }
}

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {}

HttpServer::~HttpServer() { Stop(); }

std::string HttpServer::BaseUrl() const {
    std::string host = address_;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

Result<int> HttpServer::Start(int port) {
    HttpListen listen;
    listen.port = port;
    return Start(listen);
}

// Checks the settings, loads the TLS files, binds, and starts the thread last. `impl_` is set only
// when all has succeeded, so after a failure Start may be called again.
Result<int> HttpServer::Start(const HttpListen& listen) {
    if (impl_) return Fail(ErrorCode::Invalid, "server already started");
    if (listen.port < 0 || listen.port > 65535)
        return Fail(ErrorCode::Invalid, "port out of range: " + std::to_string(listen.port));
    // Either file alone counts as asking for TLS, so a half-filled setting is an error and does
    // not fall back to plain HTTP.
    const bool tls = !listen.tlsCertificate.empty() || !listen.tlsKey.empty();
    if (tls && (listen.tlsCertificate.empty() || listen.tlsKey.empty()))
        return Fail(ErrorCode::Invalid, "TLS needs both a certificate and a key file");
    if (!tls && !IsLoopbackAddress(listen.address))
        return Fail(ErrorCode::Invalid, "plain HTTP is for loopback addresses only; " + listen.address +
                                            " needs a TLS certificate and key");
    boost::system::error_code ec;
    // make_address reads numeric addresses and resolves no names, so "localhost" has to be
    // translated.
    auto address = asio::ip::make_address(listen.address == "localhost" ? "127.0.0.1" : listen.address, ec);
    if (ec) return Fail(ErrorCode::Invalid, "not an IP address: " + listen.address);
    RaiseDescriptorLimit();

    // Limits and the access log callback are copied, so setting them later does not reach a
    // running server; the routes are held by reference.
    auto impl = std::make_unique<Impl>(limits_, routes_, accessLog_);
    if (tls) {
        impl->tls.emplace(asio::ssl::context::tls_server);
        // With these versions ruled out, TLS 1.2 is the oldest a client can use.
        impl->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1);
        impl->tls->use_certificate_chain_file(listen.tlsCertificate.string(), ec);
        if (ec)
            return Fail(ErrorCode::Invalid, "cannot use the TLS certificate " +
                                                listen.tlsCertificate.string() + ": " + ec.message());
        // Loaded after the certificate, because OpenSSL compares the two and reports a key that
        // does not belong to it here.
        impl->tls->use_private_key_file(listen.tlsKey.string(), asio::ssl::context::pem, ec);
        if (ec)
            return Fail(ErrorCode::Invalid, "cannot use the TLS key " + listen.tlsKey.string() + ": " +
                                                ec.message() +
                                                " (is it the key of the certificate, in PEM?)");
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(listen.port));
    impl->acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind its former port while old connections still linger in the
    // system. Each step runs only if the earlier ones succeeded, so `ec` holds the first failure.
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (listen.port == 0) return Fail(ErrorCode::Network, "cannot bind a free port on " + listen.address);
        return Fail(ErrorCode::Network, "cannot bind " + listen.address + ":" + std::to_string(listen.port) +
                                            " (in use?): " + ec.message());
    }
    // Asked of the socket, because with port 0 the system has picked the number.
    port_ = impl->acceptor.local_endpoint().port();
    address_ = address.to_string();
    tls_ = tls;
    // Comes before the thread starts: io.run() returns as soon as there is no work, and the
    // pending accept is that work.
    impl->Accept();
    // The thread gets a plain pointer because the unique_ptr is moved below; the object itself
    // stays where it is.
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->io.run(); });
    impl_ = std::move(impl);
    return port_;
}

// Does nothing when the server is not running, and Start may follow it. It waits for running
// handlers, so calling it from a handler would wait for itself.
void HttpServer::Stop() {
    if (!impl_) return;
    Impl* impl = impl_.get();
    impl->stopping = true;
    // Posted because sessions and the acceptor belong to the server thread.
    asio::post(impl->io, [impl] { impl->CloseAll(); });
    // Handlers already running finish; queued ones see `stopping` and do nothing.
    impl->pool.join();
    // Queued after the join, so answers that the last handlers posted get their turn in Write
    // before the loop stops.
    asio::post(impl->io, [impl] {
        impl->CloseAll();
        impl->io.stop();
    });
    // The server thread uses Impl until it ends, so it must be joined before Impl is destroyed.
    impl->thread.join();
    impl_.reset();
}

}  // namespace arcon::local_services
