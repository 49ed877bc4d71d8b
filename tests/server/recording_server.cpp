/*
 * Runs an httplib server on its own thread and passes each POST to one handler, which reads the
 * body, stores the request and picks the answer. Scripts and recorded requests share one mutex,
 * since handlers run on server threads while tests call Script and Requests.
 */
#include "server/recording_server.h"

#include <chrono>

namespace arcon::server::testing {

RecordingServer::RecordingServer() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) { Handle(req, res, reader); });
    // One request a connection: a kept-alive connection would hold the server's stop for seconds.
    server_.set_keep_alive_max_count(1);
    // Binding before the thread starts fixes the port, so BaseUrl is valid once the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
    // Stopping makes the listen call return; without that the join would never end.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void RecordingServer::Script(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::deque<Answer>(answers.begin(), answers.end());
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, as a handler may append to the list once the lock is released.
    return requests_;
}

std::vector<RecordedRequest> RecordingServer::Requests(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void RecordingServer::Handle(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    RecordedRequest recorded;
    recorded.path = req.path;
    recorded.contentType = req.get_header_value("Content-Type");
    if (req.is_multipart_form_data()) {
        reader(
            [&](const httplib::MultipartFormData& part) {
                recorded.parts.push_back({part.name, part.filename, part.content_type, {}});
                return true;
            },
            [&](const char* data, size_t length) {
                // A part's header arrives before its data, and the data may come in several
                // pieces, so each piece is appended to the newest part.
                recorded.parts.back().value.append(data, length);
                return true;
            });
    } else {
        reader([&](const char* data, size_t length) {
            recorded.body.append(data, length);
            return true;
        });
    }
    Answer answer{404, R"({"result":"error"})"};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(recorded));
        if (auto it = scripts_.find(req.path); it != scripts_.end() && !it->second.empty()) {
            answer = it->second.front();
            // The last answer stays in the queue: a script of A, B answers A, B, B.
            if (it->second.size() > 1) it->second.pop_front();
        }
    }
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
}

}  // namespace arcon::server::testing
