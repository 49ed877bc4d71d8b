/*
 * Relays HTTP messages between clients and one upstream service on loopback, and spoils a single
 * exchange once a fault is armed. The acceptor thread gives each connection a worker thread
 * running Serve, which reads a whole request, records it, decides under the mutex whether the
 * fault is due, then forwards the request and records the answer's body before passing it on. The
 * mutex guards the fault, the records, the client sockets and the worker list, while the listener
 * and the flags are atomics because loops read them without it. Arm has to come before the request
 * it is meant for; Resume then frees a stalled connection or reopens a stopped port.
 */
#include "integration/fault_proxy.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arcon::integration {
namespace {

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// a false return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads into `buffer` until it holds `size` bytes; false when the peer closes first.
bool ReadUntilSize(int fd, std::string& buffer, size_t size) {
    char chunk[65536];
    while (buffer.size() < size) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Returns the offset just past the blank line, where the body starts. The buffer is searched
// before reading, because an earlier recv may already have brought in the whole next head and
// another recv would then block.
std::optional<size_t> ReadHead(int fd, std::string& buffer) {
    char chunk[65536];
    while (true) {
        if (size_t end = buffer.find("\r\n\r\n"); end != std::string::npos) return end + 4;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Gives 0 without the header, so such a message ends at its head. The leading line break in the
// search keeps a longer name that merely ends in "content-length" from matching.
size_t ContentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the searched text: two line-break characters and the 15 of
    // "content-length:". stoull skips the space before the number and stops at the line's end.
    return static_cast<size_t>(std::stoull(lower.substr(at + 17)));
}

// One whole HTTP message (head and a Content-Length body) off `fd`; `rest` keeps what came after it.
std::optional<std::string> ReadMessage(int fd, std::string& rest) {
    auto headEnd = ReadHead(fd, rest);
    if (!headEnd) return std::nullopt;
    // With a head of 120 bytes and a Content-Length of 30 the total is 150; if 170 bytes have
    // arrived, the last 20 stay in `rest` for the next call.
    const size_t total = *headEnd + ContentLength(std::string_view(rest).substr(0, *headEnd));
    if (!ReadUntilSize(fd, rest, total)) return std::nullopt;
    std::string message = rest.substr(0, total);
    rest.erase(0, total);
    return message;
}

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Answer(std::string_view status, std::string_view type, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

}  // namespace

FaultProxy::FaultProxy(int upstreamPort) : upstream_(upstreamPort) { Listen(); }

// The flag goes first so that loops woken by the following steps see it. Shutting the sockets down
// wakes workers waiting for a request, the notification those held by a stall. The lock is dropped
// before the joins because each worker takes it on its way out, and the acceptor is joined first
// because it is what adds to workers_.
FaultProxy::~FaultProxy() {
    stopping_ = true;
    CloseListener();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        released_.notify_all();
    }
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
}

void FaultProxy::Listen() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // port_ is 0 on the first call, so the system picks a free port, read back below; after a Stop
    // the same number is bound again and Url() stays valid.
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listener_ = fd;
    // Assigning to a thread that is still joinable would terminate the process, so the previous
    // acceptor is joined first.
    if (acceptor_.joinable()) acceptor_.join();
    acceptor_ = std::thread([this, fd] { AcceptLoop(fd); });
}

void FaultProxy::CloseListener() {
    // The exchange hands the descriptor to one caller only, so a Stop in a worker and the
    // destructor cannot both close it.
    int fd = listener_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void FaultProxy::AcceptLoop(int listener) {
    while (!stopping_) {
        pollfd p{listener, POLLIN, 0};
        // The 100 ms limit makes the loop look again at the flag and at listener_ even when no
        // client comes; a changed listener_ means this socket has been closed.
        if (::poll(&p, 1, 100) <= 0) {
            if (listener_ != listener) return;
            continue;
        }
        if (listener_ != listener) return;
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return;
        // Held over both insertions, so the socket is listed before its worker can remove it at
        // the end of Serve.
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

void FaultProxy::Arm(Fault fault, std::string pathPrefix) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    faultPath_ = std::move(pathPrefix);
    fired_ = false;
}

void FaultProxy::Resume() {
    {
        // The fault is cleared under the lock because the stalled worker's wait condition reads
        // it.
        std::lock_guard lock(mutex_);
        fault_ = Fault::None;
        released_.notify_all();
    }
    if (listener_ < 0) Listen();
}

std::vector<std::string> FaultProxy::Answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

std::vector<std::string> FaultProxy::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FaultProxy::Serve(int client) {
    std::string fromClient;
    int upstream = -1;
    std::string fromUpstream;
    while (!stopping_) {
        auto request = ReadMessage(client, fromClient);
        if (!request) break;
        const std::string line = request->substr(0, request->find("\r\n"));
        const size_t sp1 = line.find(' ');
        const std::string method = line.substr(0, sp1);
        // For "POST /sign/in HTTP/1.1" the spaces are at 4 and 13, so the target starts at 5 and
        // is 13 - 4 - 1 = 8 characters long.
        const std::string target = line.substr(sp1 + 1, line.find(' ', sp1 + 1) - sp1 - 1);
        Fault fault = Fault::None;
        {
            // Testing and setting fired_ under one lock gives the fault to a single request even
            // when several connections match at once.
            std::lock_guard lock(mutex_);
            requests_.push_back(method + " " + target);
            if (fault_ != Fault::None && !fired_ && target.starts_with(faultPath_)) {
                fault = fault_;
                fired_ = true;
            }
        }
        if (fault == Fault::Stop) {
            CloseListener();
            std::lock_guard lock(mutex_);
            for (int fd : clients_)
                if (fd != client) ::shutdown(fd, SHUT_RDWR);
            break;
        }
        if (fault == Fault::Html500) {
            SendAll(client, Answer("500 Internal Server Error", "text/html; charset=utf-8",
                                   "<!DOCTYPE html><html><head><title>500</title></head><body><h1>Internal "
                                   "Server Error</h1><p>The server met a condition it did not expect.</p>"
                                   "</body></html>"));
            break;
        }
        if (fault == Fault::Stall) {
            // Waiting releases the mutex, so other connections keep working during the stall. The
            // request is never forwarded, and the connection closes unanswered after release.
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return stopping_ || fault_ == Fault::None; });
            break;
        }

        // Opened at the first forwarded request and kept for later ones on this client connection,
        // so SetUpstream affects only connections not yet made.
        if (upstream < 0) upstream = Connect(upstream_);
        if (upstream < 0 || !SendAll(upstream, *request)) break;
        auto answer = ReadMessage(upstream, fromUpstream);
        if (!answer) break;
        const size_t headEnd = answer->find("\r\n\r\n") + 4;
        const std::string head = answer->substr(0, headEnd);
        const std::string body = answer->substr(headEnd);
        {
            // Recorded before any cut, so Answers() holds the full body even when the client
            // receives half.
            std::lock_guard lock(mutex_);
            answers_.push_back(body);
        }
        if (fault == Fault::HalfAnswer) {
            // The head still announces the full length, so the client can tell that the body broke
            // off.
            SendAll(client, head + body.substr(0, body.size() / 2));
            break;
        }
        if (fault == Fault::TruncatedJson) {
            // The service's own status and headers, with a body cut in half and a length to match.
            const std::string cut = body.substr(0, body.size() / 2);
            std::string lower = head;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            const size_t at = lower.find("\r\ncontent-length:");
            std::string newHead = head;
            if (at != std::string::npos) {
                // Lowercasing keeps the length, so `at` is valid in `head` too. Searching from at
                // + 2 skips the break before the header and finds the one ending it, which
                // head.substr(end) keeps.
                const size_t end = head.find("\r\n", at + 2);
                newHead = head.substr(0, at) + "\r\nContent-Length: " + std::to_string(cut.size()) +
                          head.substr(end);
            }
            SendAll(client, newHead + cut);
            continue;
        }
        if (!SendAll(client, *answer)) break;
    }
    if (upstream >= 0) ::close(upstream);
    // Closing and unlisting happen under one lock, otherwise a shutdown elsewhere could hit a
    // descriptor number already reused for another socket.
    std::lock_guard lock(mutex_);
    ::close(client);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

}  // namespace arcon::integration
