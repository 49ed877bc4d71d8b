#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::local_services {

// SHA-256 as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> data);
inline std::string Sha256Hex(std::string_view text) {
    return Sha256Hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Files kept by content: each is stored once under the SHA-256 of its bytes, so no name that arrives
// with a request ever becomes part of a path.
class FileStore {
public:
    explicit FileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Stores the bytes (written whole or not at all) and returns their hash.
    Result<std::string> Put(std::span<const uint8_t> bytes);
    // Reads the file of a hash that Put returned.
    Result<std::vector<uint8_t>> Get(std::string_view hash) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace arcon::local_services
