#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// Only the request and answer types are used from this header: they are what the route handlers read
// and fill. Connections, parsing and deadlines are this server's own.
#include <httplib.h>

#include "base/error.h"

namespace arcon::local_services {

// Largest request body either service reads; a longer one is answered 413.
inline constexpr size_t kMaxRequestBody = size_t{32} << 20;

// What a listener accepts before any route sees a request. Every figure bounds what a client can hold
// without having authenticated.
struct HttpLimits {
    size_t maxHeaderBytes = size_t{16} * 1024;
    // The whole request head (request line and headers) must arrive within this time of its first byte.
    std::chrono::milliseconds headDeadline{10'000};
    // A kept-alive connection with no request under way is closed after this.
    std::chrono::milliseconds idleTimeout{5'000};
    // A body must keep arriving at this average rate once its grace time is over.
    size_t minBodyBytesPerSecond = size_t{4} * 1024;
    std::chrono::milliseconds bodyGrace{10'000};
    // An answer must be taken by the client within the grace time plus its size at the minimum rate.
    std::chrono::milliseconds writeGrace{10'000};
    // Open connections; at the cap the oldest idle one (else the oldest still sending its head) is closed.
    size_t maxConnections = 1024;
    // Threads that run the route handlers; 0 picks from the machine's cores.
    int workers = 0;
};

// One line of the access log: never a body, a query string or a header value.
struct HttpAccess {
    std::chrono::system_clock::time_point time;
    std::string client;
    std::string method;
    std::string path;  // without the query string
    int status = 0;
    size_t bytes = 0;  // body bytes answered
    std::chrono::milliseconds elapsed{0};
};

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
using HttpExceptionHandler =
    std::function<void(const httplib::Request&, httplib::Response&, std::exception_ptr)>;

// The routes of a server. Patterns are regular expressions matched against the whole decoded path;
// their groups land in Request::matches. Each route has its own body limit, enforced while the body is
// read, so a body over it is refused without being held.
class HttpRoutes {
public:
    HttpRoutes& Get(const std::string& pattern, HttpHandler handler, size_t maxBody = 0);
    HttpRoutes& Post(const std::string& pattern, HttpHandler handler, size_t maxBody = kMaxRequestBody);
    HttpRoutes& Put(const std::string& pattern, HttpHandler handler, size_t maxBody = kMaxRequestBody);
    HttpRoutes& Delete(const std::string& pattern, HttpHandler handler, size_t maxBody = 0);
    // Called for every answer of status 400 or more, the server's own refusals included, so that a
    // service can give them its body form.
    HttpRoutes& set_error_handler(HttpHandler handler);
    // Called when a handler throws; the answer then has status 500.
    HttpRoutes& set_exception_handler(HttpExceptionHandler handler);

    struct Route {
        std::string method;
        std::regex pattern;
        HttpHandler handler;
        size_t maxBody;
    };
    // The route of a method and decoded path; null when none. `pathKnown` says whether the path matched
    // under another method.
    const Route* Find(std::string_view method, const std::string& path, bool& pathKnown) const;
    const std::vector<Route>& routes() const { return routes_; }
    const HttpHandler& errorHandler() const { return errorHandler_; }
    const HttpExceptionHandler& exceptionHandler() const { return exceptionHandler_; }

private:
    HttpRoutes& Add(std::string method, const std::string& pattern, HttpHandler handler, size_t maxBody);

    std::vector<Route> routes_;
    HttpHandler errorHandler_;
    HttpExceptionHandler exceptionHandler_;
};

// Where a server listens. Plain HTTP is for loopback addresses only; any other address needs TLS.
struct HttpListen {
    std::string address = "127.0.0.1";
    int port = 0;                          // 0: a free port
    std::filesystem::path tlsCertificate;  // PEM chain; with tlsKey, the server speaks HTTPS only
    std::filesystem::path tlsKey;
};

bool IsLoopbackAddress(std::string_view address);

// An event-driven HTTP/1.1 server on a thread of its own: one thread reads and writes every
// connection under the limits above, and a few worker threads run the handlers of complete requests,
// so slow or idle clients never hold a worker.
class HttpServer {
public:
    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The routes; register them before Start.
    HttpRoutes& server() { return routes_; }
    HttpRoutes& routes() { return routes_; }
    void SetLimits(const HttpLimits& limits) { limits_ = limits; }
    const HttpLimits& limits() const { return limits_; }
    // Called on the server's thread once an answer has been written (or the connection lost).
    void SetAccessLog(std::function<void(const HttpAccess&)> log) { accessLog_ = std::move(log); }

    // Binds 127.0.0.1:port (0: a free port) and starts listening; returns the bound port.
    Result<int> Start(int port);
    Result<int> Start(const HttpListen& listen);
    // Closes every connection at once, whatever its clients do, lets the handlers under way finish,
    // and joins the threads. Idempotent.
    void Stop();
    int port() const { return port_; }
    std::string BaseUrl() const;

    class Impl;  // the connections and threads, defined with the server's code

private:
    HttpLimits limits_;
    HttpRoutes routes_;
    std::function<void(const HttpAccess&)> accessLog_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string address_ = "127.0.0.1";
    bool tls_ = false;
};

// True when the request came from this machine.
bool IsLoopbackPeer(const httplib::Request& request);

}  // namespace arcon::local_services
