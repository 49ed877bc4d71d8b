/*
 * Runs an HTTP or HTTPS listener on libmicrohttpd and turns each complete request into one call of
 * the handler. The library calls Answer repeatedly for a request: first with the headers, then
 * with pieces of the body, then with no data left. A Call object kept in callState gathers the
 * body between these calls, and Completed frees it when the request ends. The handler runs on the
 * listener's threads, so with a pool of several it must allow calls at the same time.
 */
#include "dashboard/web_server.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/engine/debug_log.h"

namespace arcon::dashboard {

// The state of one request while its body arrives.
struct WebServer::Call {
    // Stays within maxBodyBytes, as Answer checks the size before each append.
    std::string body;
};

// The callbacks in the form the C library expects. For Answer, cls is the WebServer passed to
// MHD_start_daemon.
struct WebServerAccess {
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* uploadData, size_t* uploadDataSize,
                             void** callState);
    static void Completed(void* /*cls*/, MHD_Connection* /*connection*/, void** callState,
                          MHD_RequestTerminationCode /*code*/) {
        // The pointer may still be null if the request ended before Answer made a Call; deleting
        // null does nothing.
        delete static_cast<WebServer::Call*>(*callState);
        *callState = nullptr;
    }
};

namespace {

// Copies one query argument or cookie into the map. The first value of a repeated name wins, so
// a=1&a=2 gives 1, and a name without a value is stored as empty. MHD_YES asks for the next pair.
MHD_Result Collect(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    auto* map = static_cast<std::map<std::string, std::string>*>(cls);
    if (key != nullptr) map->emplace(key, value != nullptr ? value : "");
    return MHD_YES;
}

// Gives the client's numeric address without the port, or an empty string when it is unknown or of
// another family.
std::string PeerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    return text;
}

// The listener's own messages (a refused connection, a malformed request) go to the debug log.
void LogListenerMessage(void* /*cls*/, const char* format, va_list args) {
    // A longer message is cut to 511 characters; vsnprintf still ends it with a zero.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    engine::DebugLog::Log("dashboardListener: " + text);
}

// Builds and queues the answer. MUST_COPY is needed because the library may send the body after
// the response object of the caller is gone.
MHD_Result Send(MHD_Connection* connection, const HttpResponse& r) {
    MHD_Response* response = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
    // Every answer is private to the signed-in administrator and never framed by another site.
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "same-origin");
    // Scripts and styles load only from this server's own address, so inline ones in a page do not
    // run. Images may also be data: URLs.
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                            "frame-ancestors 'none'; form-action 'self'");
    // Added beside the fixed headers above, not in place of them.
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    // Queueing takes its own reference to the response, so the destroy below only gives up ours
    // and must happen whether or not queueing worked.
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

MHD_Result WebServerAccess::Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                   const char* /*version*/, const char* uploadData, size_t* uploadDataSize,
                                   void** callState) {
    auto* server = static_cast<WebServer*>(cls);
    const size_t maxBody = server->options_.limits.maxBodyBytes;
    // First call of a request: only the headers are here, and the new Call marks that they were
    // seen.
    if (*callState == nullptr) {
        *callState = new WebServer::Call();
        // A declared length over the bound is refused before the body is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        // A length that is not a number or overflows this type is answered with 413, like one over
        // the bound.
        unsigned long long declared = 0;
        if (length != nullptr &&
            (std::from_chars(length, length + std::strlen(length), declared).ec != std::errc() ||
             declared > maxBody))
            return Send(connection, HttpResponse::Text(413, "Слишком большой запрос"));
        // Returning without a queued answer tells the library to go on and deliver the body.
        return MHD_YES;
    }
    auto* call = static_cast<WebServer::Call*>(*callState);
    if (*uploadDataSize != 0) {
        // A chunked body that passes the bound ends the connection: nothing more of it is read.
        if (call->body.size() + *uploadDataSize > maxBody) return MHD_NO;
        // Setting the size to 0 reports the piece as consumed; otherwise the library would offer
        // the same bytes again.
        call->body.append(uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return MHD_YES;
    }

    // Reached when a later call brings no data, which means the body is complete.
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.peer = PeerAddress(connection);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, Collect, &request.query);
    MHD_get_connection_values(connection, MHD_COOKIE_KIND, Collect, &request.cookies);
    // Compared by its beginning, so a trailing "; charset=utf-8" is accepted. With any other type
    // the form stays empty and the body is not passed on.
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type");
    if (type != nullptr && std::string_view(type).starts_with("application/x-www-form-urlencoded"))
        request.form = ParseUrlEncoded(call->body);

    HttpResponse response;
    // An exception must not travel through the C library's frames. Its text goes to the log only,
    // and the client gets a plain 500.
    try {
        response = server->handler_(request);
    } catch (const std::exception& e) {
        engine::DebugLog::Log(std::string("dashboardError: ") + e.what());
        response = HttpResponse::Text(500, "Внутренняя ошибка");
    }
    return Send(connection, response);
}

// Checks the options, binds the address and starts the threads. The server is made on the heap
// first because its address is given to the daemon and must stay the same while it runs.
Result<std::unique_ptr<WebServer>> WebServer::Start(WebServerOptions options, WebHandler handler) {
    std::unique_ptr<WebServer> server(new WebServer());
    server->options_ = std::move(options);
    server->handler_ = std::move(handler);
    const WebServerOptions& o = server->options_;
    // Port 0 is allowed and lets the system choose a free one.
    if (o.port < 0 || o.port > 65535)
        return Fail(ErrorCode::Invalid, "port " + std::to_string(o.port) + " is outside 0..65535");

    sockaddr_storage address{};
    socklen_t addressLength = 0;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    // One polling thread serves any number of connections; more threads only let slow pages overlap.
    const unsigned threads = std::max(1u, o.limits.threads);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, o.bindAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(o.port));
        addressLength = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, o.bindAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(o.port));
        addressLength = sizeof(sockaddr_in6);
        flags |= MHD_USE_IPv6;
    } else {
        return Fail(ErrorCode::Invalid, "'" + o.bindAddress + "' is not an IPv4 or IPv6 address");
    }
    (void)addressLength;

    // TLS needs both the certificate and the key; with either one empty the listener speaks plain
    // HTTP.
    server->tls_ = !o.tlsCertificatePem.empty() && !o.tlsKeyPem.empty();
    if (server->tls_) flags |= MHD_USE_TLS;
    if (MHD_is_feature_supported(MHD_FEATURE_EPOLL) == MHD_YES) flags |= MHD_USE_EPOLL;

    // Without TLS the first item is already the end mark, so the library reads no certificate or
    // key.
    MHD_OptionItem tlsOptions[] = {
        {server->tls_ ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0,
         const_cast<char*>(o.tlsCertificatePem.c_str())},
        {server->tls_ ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(o.tlsKeyPem.c_str())},
        {MHD_OPTION_END, 0, nullptr},
    };
    // The library reads these variadic arguments by fixed types, hence the casts. The pool size is
    // 0 for a single thread, since a pool needs at least two.
    server->daemon_ = MHD_start_daemon(
        flags, static_cast<uint16_t>(o.port), nullptr, nullptr, &WebServerAccess::Answer, server.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),  //
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(o.limits.maxConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(o.limits.maxConnectionsPerClient),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(o.limits.idleTimeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, o.limits.maxHeadBytes,          //
        MHD_OPTION_THREAD_POOL_SIZE, threads > 1 ? threads : 0u,            //
        MHD_OPTION_EXTERNAL_LOGGER, &LogListenerMessage, nullptr,           //
        MHD_OPTION_NOTIFY_COMPLETED, &WebServerAccess::Completed, nullptr,  //
        MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
    if (server->daemon_ == nullptr)
        return Fail(ErrorCode::Network, "cannot listen on " + o.bindAddress + ":" + std::to_string(o.port) +
                                            (server->tls_ ? " with TLS (check the certificate and key files)"
                                                          : " (is the port in use?)"));
    // Asks for the port really bound, which differs from the option when that was 0.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(server->daemon_, MHD_DAEMON_INFO_BIND_PORT);
    server->port_ = info != nullptr ? info->port : o.port;
    return server;
}

WebServer::~WebServer() { Stop(); }

// Stopping waits for the listener's threads, so no handler call is running afterwards. Clearing
// the pointer lets the destructor follow an explicit Stop without effect.
void WebServer::Stop() {
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

std::string WebServer::BaseUrl() const {
    const bool v6 = options_.bindAddress.find(':') != std::string::npos;
    std::string host = v6 ? "[" + options_.bindAddress + "]" : options_.bindAddress;
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

}  // namespace arcon::dashboard
