/*
 * Runs HTTP requests on libcurl, either blocking on a handle of their own or asynchronously on one
 * multi handle. Send() prepares a Transfer and puts it on the multi handle, or into incoming_ when
 * the network thread owns that handle. Perform() moves ended transfers to finished_, and Poll()
 * takes them from there and fills in their exchanges. queueMutex_ guards incoming_ and finished_,
 * the two queues that pass transfers between the threads, while pending_ counts a transfer from
 * Send() until Poll() has completed it.
 */
#include "platform/net/http_client.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include <curl/curl.h>

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/net/curl_code.h"

namespace arcon::net {

namespace {

// Shared by every client. Relaxed access is enough because the flag publishes no other data.
std::atomic<bool> transferLog{false};

// curl's global setup has to come before its handles are used; call_once also makes threads that
// arrive together wait until it is finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Folds only A to Z, so the result does not depend on the locale. Header names are compared this
// way: "Content-Type" equals "content-type".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

// Returns a view into the caller's buffer, so a caller that keeps the result must copy it. Line
// ends are removed only at the back: " text/html\r\n" becomes "text/html".
std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Stands in when the status line carries no reason of its own, as in HTTP/2.
const char* ReasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Error";
    }
}

}  // namespace

// Returns the first match when a header is repeated; an absent header gives nullopt, which differs
// from one present with an empty value.
std::optional<std::string> HttpExchange::Header(std::string_view name) const {
    for (const auto& [n, v] : headers_)
        if (EqualsIgnoreCase(n, name)) return v;
    return std::nullopt;
}

// One request on its curl easy handle, with everything curl reads from while it runs.
struct Transfer {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::string postBody;
    std::shared_ptr<HttpExchange> exchange;  // for asynchronous transfers
    // Where the callbacks and Finish() write: the shared exchange of an asynchronous send, or the
    // local one in SendBlocking(). It must be set before Prepare() and outlive the transfer.
    HttpExchange* out = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    bool keepAnswer = true;
    int64_t maxAnswerBytes = 0;
    // Body bytes seen so far, counted even when keepAnswer is false, so the limit also holds for
    // answers that are dropped.
    int64_t received = 0;
    bool tooLarge = false;
    // How the transfer ended, kept until Poll() completes the exchange.
    CURLcode result = CURLE_OK;
    bool setupFailed = false;

    // curl calls this for each piece of the body. With a limit of 100, pieces of 60 and 40 pass,
    // while 60 and 50 make 110 and abort. Returning less than n surfaces as a general write error,
    // so tooLarge records the real cause for Finish().
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        t->received += static_cast<int64_t>(n);
        if (t->received > t->maxAnswerBytes) {
            t->tooLarge = true;
            return 0;  // aborts the transfer
        }
        if (t->keepAnswer) t->out->body_.append(data, n);
        return n;
    }

    // curl calls this once per complete header line, status lines included. The data is not
    // null-terminated and is valid only during the call, hence the copies.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line = TrimLine(std::string_view(data, n));
        if (line.starts_with("HTTP/")) {
            // A new answer begins (after 100 Continue, say): only the last one counts.
            t->statusLine = std::string(line);
            t->out->headers_.clear();
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon only, so "X-Range: 1:5" gives the name "X-Range" and the
            // value "1:5". Repeated headers are all kept, in the order they arrive.
            t->out->headers_.emplace_back(std::string(TrimLine(line.substr(0, colon))),
                                          std::string(TrimLine(line.substr(colon + 1))));
        }
        return n;
    }

    // Takes the request by value so that an asynchronous send can hand over its body instead of copying it.
    bool Prepare(Request request, const Bounds& bounds) {
        // The handle is given pointers to this object and to its members, so a Transfer must stay
        // at the same address until its transfer is over. That is why asynchronous ones live
        // behind a unique_ptr that is moved between queues.
        GlobalInit();
        easy.reset(curl_easy_init());
        if (!easy) return false;
        CURL* e = easy.get();
        keepAnswer = request.keepAnswer;
        maxAnswerBytes = bounds.maxAnswerBytes;
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps curl from using signals for its timeouts, which would not work in a process with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, bounds.connectTimeoutSeconds);
        // Together these two end a stalled transfer: one that stays below the byte rate for the
        // given number of seconds is aborted, however long the whole transfer may take.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, bounds.lowSpeedLimitBytesPerSecond);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, bounds.lowSpeedTimeSeconds);
        // Lets curl refuse an answer whose declared length is already over the limit; OnBody()
        // enforces the same limit on the bytes that actually arrive.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.maxAnswerBytes));
        // Zero sets no overall limit; the connect and low-speed limits still apply.
        if (bounds.totalTimeout.count() > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.totalTimeout.count()));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_PRIVATE, this);

        switch (request.method) {
            case Method::Get:
                curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
                break;
            case Method::Delete:
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
                break;
            case Method::Put:
            case Method::Post:
                // The body options below make curl send a POST; this replaces only the method
                // word, so PUT shares the whole body path.
                if (request.method == Method::Put) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
                // A form with a file goes out as multipart; one without is URL-encoded. The raw
                // body is used only when there is no form.
                if (request.form && request.form->HasFile()) {
                    mime.reset(curl_mime_init(e));
                    for (const FormField& f : request.form->fields()) {
                        curl_mimepart* part = curl_mime_addpart(mime.get());
                        curl_mime_name(part, f.name.c_str());
                        // curl copies the bytes here, so the request's form may go away when
                        // Prepare() returns.
                        curl_mime_data(part, f.value.data(), f.value.size());
                        if (f.isFile) {
                            curl_mime_filename(part, f.fileName.c_str());
                            if (!f.contentType.empty()) curl_mime_type(part, f.contentType.c_str());
                        }
                    }
                    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
                } else {
                    // curl does not copy POSTFIELDS: it reads from postBody while sending, so the
                    // body is kept in the transfer and must not change. The explicit size lets it
                    // contain zero bytes.
                    postBody = request.form ? request.form->UrlEncoded() : std::move(request.body);
                    curl_easy_setopt(e, CURLOPT_POSTFIELDS, postBody.data());
                    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(postBody.size()));
                }
                break;
        }

        bool hasExpect = false;
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) {
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (next) list = next;
            return next != nullptr;
        };
        for (const auto& [name, value] : request.headers) {
            if (EqualsIgnoreCase(name, "expect")) hasExpect = true;
            // curl sends "name;" as a header with an empty value ("name:" alone would remove it).
            if (!append(value.empty() ? name + ";" : std::string(name).append(": ").append(value)))
                return false;
        }
        // No "Expect: 100-continue" pause before large bodies.
        if (!hasExpect && !append("Expect:")) return false;
        // curl keeps only a pointer to the list, so the transfer owns it until the request is
        // over.
        headers.reset(list);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        return true;
    }

    // Turns curl's result into the exchange's final state. The size limit is tested first because
    // an abort from OnBody() arrives as a write error, which would otherwise be reported as a
    // network failure. A status of 400 or more sets an error code but not networkError_, and the
    // body stays readable.
    void Finish(CURLcode code) {
        HttpExchange& ex = *out;
        long status = 0;
        if (easy) curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        ex.statusCode_ = status;
        if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            ex.networkError_ = true;
            ex.errorCode_ = ErrorCode::TooLarge;
            ex.error_ = "answer larger than " + std::to_string(maxAnswerBytes) + " bytes";
            ex.body_.clear();
        } else if (code != CURLE_OK) {
            ex.networkError_ = true;
            ex.errorCode_ = MapCurlCode(code);
            // curl fills the buffer only when it has details; otherwise its general text for the
            // code is used.
            ex.error_ = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
        } else if (status >= 400) {
            ex.errorCode_ = ErrorCode::Http;
            std::string_view reason;
            // "HTTP/1.1 404 Not Found": the reason is what follows the code.
            std::string_view line = statusLine;
            // "HTTP/2 404" has no second space, so the reason stays empty and ReasonPhrase()
            // supplies "Not Found". The error text starts with "HTTP/1.1" whatever version the
            // answer used.
            if (size_t sp = line.find(' '); sp != std::string_view::npos) {
                std::string_view rest = line.substr(sp + 1);
                if (size_t sp2 = rest.find(' '); sp2 != std::string_view::npos)
                    reason = TrimLine(rest.substr(sp2 + 1));
            }
            ex.error_ = "HTTP/1.1 " + std::to_string(status) + " " +
                        (reason.empty() ? std::string(ReasonPhrase(status)) : std::string(reason));
        }
        ex.done_ = true;
        if (transferLog.load(std::memory_order_relaxed)) LogTiming(status);
    }

    void LogTiming(long status) const {
        if (!easy) return;
        const char* method = nullptr;
        const char* url = nullptr;
        curl_off_t total = 0, connect = 0, firstByte = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_METHOD, &method);
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url);
        curl_easy_getinfo(easy.get(), CURLINFO_TOTAL_TIME_T, &total);
        curl_easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(easy.get(), CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        // The query may carry a token or a key: only the path is written.
        std::string_view address = url != nullptr ? url : "";
        // Without a '?' find() returns npos, and substr() then keeps the whole address.
        address = address.substr(0, address.find('?'));
        // curl reports these times in microseconds. One decimal is kept, cut off and not rounded:
        // 12389 gives "12.3".
        auto ms = [](curl_off_t us) {
            return std::to_string(us / 1000) + "." + std::to_string(us % 1000 / 100);
        };
        engine::DebugLog::Log("transfer: " + std::string(method != nullptr ? method : "?") + " " +
                              std::string(address) + " " + std::to_string(status) + " in " + ms(total) +
                              " ms (connect " + ms(connect) + " ms, first byte " + ms(firstByte) + " ms)");
    }

    // Completes an exchange whose transfer never started, so that a caller waiting on it still
    // sees it done.
    void FailSetup() {
        out->networkError_ = true;
        out->errorCode_ = ErrorCode::Internal;
        out->error_ = "could not set up the request";
        out->done_ = true;
    }
};

void HttpClient::MultiDeleter::operator()(void* multi) const {
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

HttpClient::HttpClient(Bounds bounds) : bounds_(bounds) {
    GlobalInit();
    multi_.reset(curl_multi_init());
    ARCON_VERIFY(multi_ != nullptr);
}

// The order matters. Stopping the thread first leaves the multi handle to this thread and moves
// queued sends into transfers_, so the loops below reach them. Removing the hook next ensures that
// no frame calls Poll() on a destroyed client. A live token also shows that hookEngine_ can still
// be used.
HttpClient::~HttpClient() {
    StopNetworkThread();
    if (auto token = hookAlive_.lock()) hookEngine_->RemoveFrameHook(*token);
    // Those that ended are told as they ended; the rest are cancelled.
    for (auto& t : finished_) {
        if (t->setupFailed)
            t->FailSetup();
        else
            t->Finish(t->result);
    }
    finished_.clear();
    for (auto& t : transfers_) {
        // An easy handle must leave the multi handle before it is cleaned up, which happens at
        // transfers_.clear().
        curl_multi_remove_handle(static_cast<CURLM*>(multi_.get()), t->easy.get());
        t->out->networkError_ = true;
        t->out->errorCode_ = ErrorCode::Network;
        t->out->error_ = "request cancelled";
        t->out->done_ = true;
    }
    transfers_.clear();
}

HttpClient& HttpClient::Shared() {
    // Never destroyed: exchanges and engines may outlive static destruction order.
    static HttpClient* client = new HttpClient();
    return *client;
}

// The lock is needed because SendBlocking() may read the bounds from another thread. Prepare()
// copies them into the handle, so a change affects only requests sent afterwards.
void HttpClient::SetBounds(const Bounds& bounds) {
    std::lock_guard lock(boundsMutex_);
    bounds_ = bounds;
}

void HttpClient::SetTransferLog(bool on) { transferLog.store(on, std::memory_order_relaxed); }

Bounds HttpClient::bounds() const {
    std::lock_guard lock(boundsMutex_);
    return bounds_;
}

std::shared_ptr<HttpExchange> HttpClient::Send(Request request) {
    auto exchange = std::make_shared<HttpExchange>();
    auto t = std::make_unique<Transfer>();
    t->exchange = exchange;
    t->out = exchange.get();
    // A request that cannot be prepared comes back already done and is never counted in pending_.
    if (!t->Prepare(std::move(request), bounds())) {
        t->FailSetup();
        return exchange;
    }
    if (worker_.joinable()) {
        // The multi handle belongs to the network thread: it adds the transfer when it wakes.
        {
            std::lock_guard lock(queueMutex_);
            incoming_.push_back(std::move(t));
            // Counted under the lock, so the network thread cannot take the transfer before it is
            // included.
            pending_.fetch_add(1, std::memory_order_acq_rel);
        }
        // Without the wake-up the network thread could stay in its poll for up to a second before
        // it sees the new transfer.
        curl_multi_wakeup(static_cast<CURLM*>(multi_.get()));
    } else {
        if (curl_multi_add_handle(static_cast<CURLM*>(multi_.get()), t->easy.get()) != CURLM_OK) {
            t->FailSetup();
            return exchange;
        }
        transfers_.push_back(std::move(t));
        pending_.fetch_add(1, std::memory_order_acq_rel);
    }
    EnsureFrameHook();
    return exchange;
}

// Uses neither the multi handle nor the queues, pending_ or the frame hook, which is what lets it
// run on any thread. The request is copied because Prepare() takes it by value.
HttpExchange HttpClient::SendBlocking(const Request& request) {
    HttpExchange exchange;
    Transfer t;
    t.out = &exchange;
    if (!t.Prepare(request, bounds())) {
        t.FailSetup();
        return exchange;
    }
    t.Finish(curl_easy_perform(t.easy.get()));
    return exchange;
}

bool HttpClient::CloseIdleConnections() {
    // A count of zero means no transfer is queued, running or waiting for completion, so the multi
    // handle can be replaced without stranding one.
    if (pendingCount() != 0) return false;
    // The multi handle is the network thread's while it runs: it is stopped for the swap and started again.
    const bool threaded = worker_.joinable();
    // NetworkLoop() holds the raw multi pointer for as long as it runs, so the thread has to end
    // before the handle is replaced.
    StopNetworkThread();
    // The multi handle owns the connection cache; a fresh one starts with none.
    std::unique_ptr<void, MultiDeleter> fresh(curl_multi_init());
    const bool closed = fresh != nullptr;
    // If no new handle can be made, the old one stays in use with its connections, and the result
    // is false.
    if (closed) multi_ = std::move(fresh);
    if (threaded) StartNetworkThread();
    return closed;
}

// Runs on the network thread while there is one, otherwise inside Poll(). It leaves the exchanges'
// completion to Poll(), so that they report done on the polling thread.
void HttpClient::Perform() {
    auto* multi = static_cast<CURLM*>(multi_.get());
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    std::vector<std::unique_ptr<Transfer>> ended;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Both values are copied now because the message is no longer valid once its handle is
        // removed from the multi handle.
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        auto it = std::find_if(transfers_.begin(), transfers_.end(),
                               [easy](const auto& t) { return t->easy.get() == easy; });
        if (it == transfers_.end()) continue;
        std::unique_ptr<Transfer> t = std::move(*it);
        transfers_.erase(it);
        curl_multi_remove_handle(multi, easy);
        t->result = code;
        ended.push_back(std::move(t));
    }
    if (ended.empty()) return;
    {
        // Locked only for the hand-over, so Send() and Poll() do not wait while curl works.
        std::lock_guard lock(queueMutex_);
        for (auto& t : ended) finished_.push_back(std::move(t));
    }
    finishedChanged_.notify_all();
}

// Called by whichever thread owns the multi handle at the time: the network thread, or
// StopNetworkThread() after the join. The queue is swapped out so that curl is called without the
// lock.
void HttpClient::AddIncoming() {
    std::deque<std::unique_ptr<Transfer>> added;
    {
        std::lock_guard lock(queueMutex_);
        added.swap(incoming_);
    }
    std::vector<std::unique_ptr<Transfer>> failed;
    for (auto& t : added) {
        if (curl_multi_add_handle(static_cast<CURLM*>(multi_.get()), t->easy.get()) == CURLM_OK) {
            transfers_.push_back(std::move(t));
        } else {
            // A refused transfer also goes through finished_, so Poll() completes its exchange and
            // lowers pending_ as for any other.
            t->setupFailed = true;
            failed.push_back(std::move(t));
        }
    }
    if (failed.empty()) return;
    {
        std::lock_guard lock(queueMutex_);
        for (auto& t : failed) finished_.push_back(std::move(t));
    }
    finishedChanged_.notify_all();
}

void HttpClient::NetworkLoop() {
    auto* multi = static_cast<CURLM*>(multi_.get());
    while (!stopThread_.load(std::memory_order_acquire)) {
        // New transfers are added before the work step, so they start in the same round. A wake-up
        // that arrives between here and the poll below is not lost: curl makes that poll return at
        // once.
        AddIncoming();
        Perform();
        // Sleeps until a socket is ready, curl's own timeout, or a wake-up from Send() or the stop.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

void HttpClient::StartNetworkThread() {
    if (worker_.joinable()) return;
    // A previous stop leaves the flag set, so it is cleared before the new thread first reads it.
    stopThread_.store(false, std::memory_order_release);
    worker_ = std::thread([this] { NetworkLoop(); });
}

void HttpClient::StopNetworkThread() {
    if (!worker_.joinable()) return;
    // The flag is set before the wake-up, so the woken loop sees it and ends; without the wake-up
    // the join could take up to a second.
    stopThread_.store(true, std::memory_order_release);
    curl_multi_wakeup(static_cast<CURLM*>(multi_.get()));
    worker_.join();
    // Sent after the thread's last look: they go on the multi handle here, moved on by Poll() from now on.
    AddIncoming();
}

void HttpClient::Poll() {
    if (!worker_.joinable()) Perform();
    std::deque<std::unique_ptr<Transfer>> ended;
    {
        std::lock_guard lock(queueMutex_);
        // Taking the whole queue at once lets the exchanges be completed without holding the lock.
        ended.swap(finished_);
    }
    for (auto& t : ended) {
        if (t->setupFailed)
            t->FailSetup();
        else
            t->Finish(t->result);
        // Lowered after the exchange is complete, so a count of zero means that every counted
        // exchange already reports done.
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void HttpClient::Wait(std::chrono::milliseconds timeout) {
    if (pendingCount() == 0) return;
    if (worker_.joinable()) {
        std::unique_lock lock(queueMutex_);
        // The predicate is tested before sleeping, so a transfer that ended just before this call
        // is not missed. With the network thread running, only an ended transfer ends the wait
        // early, not mere socket activity.
        finishedChanged_.wait_for(lock, timeout, [this] { return !finished_.empty(); });
        return;
    }
    curl_multi_poll(static_cast<CURLM*>(multi_.get()), nullptr, 0, static_cast<int>(timeout.count()),
                    nullptr);
}

void HttpClient::RunUntilDone(const HttpExchange& exchange) {
    while (!exchange.IsDone()) {
        Poll();
        // Checked again before the count: completing the last transfer brings pendingCount() to
        // zero, which would otherwise look like an exchange that is not under way.
        if (exchange.IsDone()) break;
        ARCON_FAIL_COND(pendingCount() == 0, "RunUntilDone: the exchange is not under way on this client");
        Wait(std::chrono::milliseconds(100));
    }
}

// Does nothing without an engine or while a hook is still registered, so repeated sends share one
// hook.
void HttpClient::EnsureFrameHook() {
    if (!engine::Engine::HasCurrent() || !hookAlive_.expired()) return;
    engine::Engine* engine = &engine::Engine::Current();
    // The id is known only after AddFrameHook() returns, so the hook captures a shared integer
    // that is filled in afterwards. hookAlive_ watches the same integer without keeping it alive.
    auto token = std::make_shared<int>(0);
    // The hook holds the token; it goes when the hook is removed or its engine is destroyed.
    *token = engine->AddFrameHook(engine::FramePhase::AfterUpdate, [this, engine, token] {
        Poll();
        if (pendingCount() == 0) {
            // With nothing left to poll, the hook removes itself. Clearing hookAlive_ lets the
            // next Send() register a new one.
            hookAlive_.reset();
            engine->RemoveFrameHook(*token);
        }
    });
    hookAlive_ = token;
    hookEngine_ = engine;
}

}  // namespace arcon::net
