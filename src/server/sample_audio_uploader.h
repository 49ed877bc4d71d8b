#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/engine/component.h"
#include "platform/engine/task.h"
#include "platform/fs/file_system.h"
#include "platform/ui/label.h"

namespace arcon::net {
class HttpClient;
}
namespace arcon::settings {
struct Settings;
}

namespace arcon::server {

// Registers a content file for a fixed target record on the content server: signs in, then sends a
// target-file-add request that carries the target id and the token and no file part.
class SampleAudioUploader : public engine::Component {
public:
    // The sign-in answer as this component reads it.
    struct Tokenboy {
        std::string token;

        template <typename V>
        void VisitFields(V& v) {
            v("token", token);
        }
    };

    static constexpr int32_t kTargetRecordId = 9999;
    static constexpr std::string_view kUploadingText = "Добавление контента на сервер";

    // The sound the layout names; it is not sent.
    fs::Path clipBoy;
    // Where the uploading text is shown; without one, the status line of the picture manager.
    engine::Handle<ui::Label> statusLabel;

    // The base address (see ContentServerAddress) and the content server credentials; until an address is
    // accepted nothing is sent.
    Result<void> SetServerAddress(std::string_view address);
    void SetCredentials(std::string login, std::string password);
    // All three from the settings.
    Result<void> Configure(const settings::Settings& settings);
    void SetClient(net::HttpClient* client) { client_ = client; }

    // Starts NumeratorBoy() and returns at once; every call signs in anew.
    void MethodBoy();
    // The upload task. Its answer is not read; the status line keeps the uploading text.
    engine::Task NumeratorBoy();

private:
    net::HttpClient& client() const;

    std::string serverAddress_;
    std::string login_;
    std::string password_;
    net::HttpClient* client_ = nullptr;
};

}  // namespace arcon::server
