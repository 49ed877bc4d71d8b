#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace arcon::server::testing {

// One part of a multipart form, as it arrived.
struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string value;
};

struct RecordedRequest {
    std::string path;
    std::string contentType;
    std::string body;                 // a URL-encoded form as it arrived
    std::vector<RecordedPart> parts;  // a multipart form, in order
};

// A loopback HTTP server that records every POST and answers from a script per path: each answer is used
// once, the last one of a path again and again.
class RecordingServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Replaces the script of the path.
    void Script(const std::string& path, std::vector<Answer> answers);
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(std::string_view path) const;

private:
    void Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Answer>, std::less<>> scripts_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace arcon::server::testing
