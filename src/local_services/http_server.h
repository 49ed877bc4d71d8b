#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/error.h"

namespace arcon::local_services {

// Largest request body either service reads; a longer one is answered 413.
inline constexpr size_t kMaxRequestBody = size_t{32} << 20;

// A cpp-httplib server listening on 127.0.0.1 on a thread of its own.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return *server_; }

    // Binds 127.0.0.1:port (0: a free port) and starts listening; returns the bound port.
    Result<int> Start(int port);
    // Stops accepting, lets the requests under way finish, and joins the thread. Idempotent.
    void Stop();
    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// True when the request came from this machine.
bool IsLoopbackPeer(const httplib::Request& request);

}  // namespace arcon::local_services
