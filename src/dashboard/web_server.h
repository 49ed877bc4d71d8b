#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "dashboard/http_message.h"

struct MHD_Daemon;

namespace arcon::dashboard {

// What the listener accepts from anyone, before any sign-in.
struct WebLimits {
    size_t maxConnections = 128;
    size_t maxConnectionsPerClient = 16;
    // A connection that sends nothing for this long is closed.
    std::chrono::seconds idleTimeout{10};
    // Memory per connection: it bounds the request line and headers together.
    size_t maxHeadBytes = size_t{32} * 1024;
    // Request bodies are small forms; a longer one is refused with 413.
    size_t maxBodyBytes = size_t{64} * 1024;
    unsigned threads = 4;
};

struct WebServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 0;  // 0: a free port
    // PEM texts; both set means HTTPS.
    std::string tlsCertificatePem;
    std::string tlsKeyPem;
    WebLimits limits;
};

using WebHandler = std::function<HttpResponse(const HttpRequest&)>;

// An event-driven HTTP(S) listener (libmicrohttpd): idle and slow clients hold a connection slot only,
// never a thread, and the slots are bounded in all and per client address.
class WebServer {
public:
    static Result<std::unique_ptr<WebServer>> Start(WebServerOptions options, WebHandler handler);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int port() const { return port_; }
    bool tls() const { return tls_; }
    // http(s)://address:port
    std::string BaseUrl() const;
    void Stop();

    // Called by the connection handler of the listener.
    struct Call;

private:
    WebServer() = default;

    WebServerOptions options_;
    WebHandler handler_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    bool tls_ = false;

    friend struct WebServerAccess;
};

}  // namespace arcon::dashboard
