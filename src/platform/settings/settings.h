#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::settings {

// The installation's settings: a settings file overridden by ARCON_* environment variables. Secrets
// (keys, passwords, the password hash) never appear in an error text.
//
//   variable                    file key                 default
//   ARCON_VWS_URL               vws_url                  see VwsAddress()
//   ARCON_VWS_ACCESS_KEY        vws_access_key           none (secret, 40 hexadecimal characters)
//   ARCON_VWS_SECRET_KEY        vws_secret_key           none (secret, 40 hexadecimal characters)
//   ARCON_VWQ_URL               vwq_url                  see VwqAddress()
//   ARCON_VWS_CLIENT_ACCESS_KEY vws_client_access_key    none (secret, 40 hexadecimal characters)
//   ARCON_VWS_CLIENT_SECRET_KEY vws_client_secret_key    none (secret, 40 hexadecimal characters)
//   ARCON_CONTENT_URL           content_url              none: the embedded local service
//   ARCON_CONTENT_LOGIN         content_login            none
//   ARCON_CONTENT_PASSWORD      content_password         none (secret)
//   ARCON_ADMIN_LOGINS          admin_logins             none (comma-separated; a list in the file)
//   ARCON_ADMIN_PASSWORD_HASH   admin_password_hash      none (secret; see PasswordHash)
//   ARCON_DATA                  data                     $XDG_DATA_HOME/arcon, ~/.local/share/arcon
//   ARCON_EXTERNAL_STORAGE      external_storage         none
//   ARCON_GALLERY               gallery                  none
//   ARCON_CONNECT_TIMEOUT       connect_timeout          15 (seconds)
//   ARCON_LOW_SPEED_TIME        low_speed_time           60 (seconds below the low-speed limit)
//   ARCON_LOW_SPEED_LIMIT       low_speed_limit          1 (bytes per second)
//   ARCON_MAX_ANSWER_BYTES      max_answer_bytes         67108864 (64 MiB)
//
// Addresses must be https, or http for a loopback host (127.0.0.0/8, [::1], localhost); a trailing
// slash is dropped. A settings file that holds a secret must be readable by its owner only.
struct Settings {
    static constexpr std::string_view kPublicVwsUrl = "https://vws.vuforia.com";
    static constexpr std::string_view kPublicVwqUrl = "https://cloudreco.vuforia.com";

    std::string vwsUrl;
    std::string vwsAccessKey;
    std::string vwsSecretKey;
    std::string vwqUrl;
    std::string vwsClientAccessKey;
    std::string vwsClientSecretKey;
    std::string contentUrl;
    std::string contentLogin;
    std::string contentPassword;
    std::vector<std::string> adminLogins;
    std::string adminPasswordHash;
    // Empty: the default (see DefaultDataFolder), or an existing ./arcon-data.
    std::string dataFolder;
    std::string externalStorage;
    std::string gallery;
    int64_t connectTimeoutSeconds = 15;
    int64_t lowSpeedTimeSeconds = 60;
    int64_t lowSpeedLimitBytesPerSecond = 1;
    int64_t maxAnswerBytes = int64_t{64} << 20;

    // The settings file that was read; empty when none was.
    std::filesystem::path file;

    bool HasVwsKeys() const { return !vwsAccessKey.empty(); }
    bool HasVwsClientKeys() const { return !vwsClientAccessKey.empty(); }
    // The configured query address; else the public query service when client keys are set; else empty,
    // meaning the embedded local service.
    std::string VwqAddress() const;
    // The configured address; else the public service when keys are set; else empty, meaning the
    // embedded local service.
    std::string VwsAddress() const;
};

using Environment = std::map<std::string, std::string, std::less<>>;

struct LoadOptions {
    // --config FILE; when absent the default file is read if it exists.
    std::optional<std::filesystem::path> configFile;
    Environment environment;
};

// The ARCON_* variables and those that locate the default files (XDG_CONFIG_HOME, XDG_DATA_HOME, HOME).
Environment ProcessEnvironment();
// $XDG_CONFIG_HOME/arcon/settings.json, else ~/.config/arcon/settings.json; empty when neither is known.
std::filesystem::path DefaultSettingsFile(const Environment& environment);

// $XDG_DATA_HOME/arcon, else ~/.local/share/arcon; ./arcon-data when neither is known.
std::filesystem::path DefaultDataFolder(const Environment& environment);

// Reads the settings. An error is one line that names the bad setting.
Result<Settings> Load(const LoadOptions& options);

// An address as the settings take it: https, or http for a loopback host; returned without a trailing
// slash.
Result<std::string> ValidateAddress(std::string_view address);
bool IsLoopbackHost(std::string_view host);

}  // namespace arcon::settings
