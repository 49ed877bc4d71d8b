// Request parsing of the local services: the HTTP request as their server reads it off a connection
// (request line, headers, URL-encoded and multipart bodies), then what the services read from it: the
// form fields, the VWS authorization header and the request date. Every outcome is an answer; a parsed
// authorization lies inside its header, and a file part always has its file name.
#include <algorithm>
#include <cstring>
#include <string>

#include <httplib.h>
#include <sys/types.h>

#include "checks/fuzz_checks.h"
#include "local_services/form_fields.h"
#include "local_services/http_date.h"
#include "local_services/vws_authorization.h"

namespace arcon::fuzz {
namespace {

// A connection whose incoming bytes are the input; what the server writes back is dropped.
class InputStream : public httplib::Stream {
public:
    explicit InputStream(Input input) : input_(input) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, input_.size() - at_);
        if (n > 0) std::memcpy(ptr, input_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    Input input_;
    size_t at_ = 0;
};

// The services' server with one handler for every path that reads what the services read.
class InspectingServer : public httplib::Server {
public:
    InspectingServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { Inspect(req, res); };
        Get(".*", handler);
        Post(".*", handler);
        Put(".*", handler);
        Delete(".*", handler);
        set_payload_max_length(1 << 20);
    }

    std::string Serve(Input input) {
        finding_.clear();
        InputStream stream(input);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        return finding_;
    }

private:
    void Inspect(const httplib::Request& req, httplib::Response& res) {
        const std::string header = req.get_header_value("Authorization");
        if (auto parts = local_services::ParseVwsAuthorization(header)) {
            const char* begin = header.data();
            const char* end = begin + header.size();
            if (parts->signature.empty()) finding_ = "an authorization with an empty signature";
            if (parts->accessKey.data() < begin || parts->signature.data() < begin ||
                parts->signature.data() + parts->signature.size() > end)
                finding_ = "authorization parts outside the header";
        }
        (void)local_services::ParseHttpDate(req.get_header_value("Date"));
        auto form = local_services::FormFields::FromRequest(req);
        if (!form) {
            if (form.error().message.empty()) finding_ = "a form error without a message";
            res.status = 400;
            return;
        }
        for (const char* name :
             {"token", "name", "login", "password", "city_id", "target_id", "image", "file"}) {
            (void)form->Text(name);
            (void)form->Integer(name);
            if (const auto* field = form->Find(name); field && field->isFile && field->fileName.empty())
                finding_ = "a file part without a file name";
        }
        res.status = 200;
    }

    std::string finding_;
};

}  // namespace

std::string CheckServicesRequest(Input input) {
    static InspectingServer server;
    return server.Serve(input);
}

}  // namespace arcon::fuzz
