#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace arcon::local_services {

// The secrets of one data folder: the VWS database's server keys, its client keys for queries, and the
// local content server user. They are made once, on first start, and kept in a file readable by its owner
// only; a folder made before client keys existed gets them on its next start.
struct ServiceCredentials {
    std::string accessKey;  // 40 hexadecimal characters
    std::string secretKey;  // 40 hexadecimal characters
    std::string login;
    std::string password;
    std::string clientAccessKey;  // 40 hexadecimal characters
    std::string clientSecretKey;  // 40 hexadecimal characters
};

// DIR/services, created owner-only (0700) when missing.
Result<std::filesystem::path> PrepareServicesFolder(const std::filesystem::path& dataDir);

// Reads DIR/services/credentials.json, or makes new random credentials and writes that file
// (0600, written whole or not at all). A file that others may read is refused.
Result<ServiceCredentials> LoadOrCreateCredentials(const std::filesystem::path& servicesFolder);

// True for 40 lowercase hexadecimal characters, the form of both VWS keys.
bool IsVwsKey(std::string_view key);

}  // namespace arcon::local_services
