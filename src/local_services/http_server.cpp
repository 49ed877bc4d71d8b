#include "local_services/http_server.h"

#include <chrono>

namespace arcon::local_services {

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {
    server_->set_payload_max_length(kMaxRequestBody);
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    // Answers go out as soon as they are written: without this, a body written after its header waits
    // for the peer's delayed acknowledgement (about 40 ms) on a reused connection.
    server_->set_tcp_nodelay(true);
    // Not shorter: a client that reuses a connection just as the server closes it fails its request
    // ("Broken pipe" on a POST). Clients in this process close their idle connections before Stop().
    server_->set_keep_alive_timeout(1);
}

HttpServer::~HttpServer() { Stop(); }

Result<int> HttpServer::Start(int port) {
    if (thread_.joinable()) return Fail(ErrorCode::Invalid, "server already started");
    if (port < 0 || port > 65535)
        return Fail(ErrorCode::Invalid, "port out of range: " + std::to_string(port));
    constexpr const char* kHost = "127.0.0.1";
    if (port == 0) {
        port_ = server_->bind_to_any_port(kHost);
        if (port_ <= 0) return Fail(ErrorCode::Network, "cannot bind a free port on 127.0.0.1");
    } else {
        if (!server_->bind_to_port(kHost, port))
            return Fail(ErrorCode::Network, "cannot bind 127.0.0.1:" + std::to_string(port) + " (in use?)");
        port_ = port;
    }
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // stop() only takes effect once the loop runs, so wait until it does before handing out the port.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            return Fail(ErrorCode::Internal, "server thread did not start");
        }
        std::this_thread::yield();
    }
    return port_;
}

void HttpServer::Stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

bool IsLoopbackPeer(const httplib::Request& request) {
    const std::string& a = request.remote_addr;
    return a.starts_with("127.") || a == "::1" || a.starts_with("::ffff:127.");
}

}  // namespace arcon::local_services
