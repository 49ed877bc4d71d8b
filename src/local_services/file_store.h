#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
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

    // Removes the file of a hash (nothing when there is none).
    void Remove(std::string_view hash);
    // Removes leftover temporary files and every stored file whose hash is not in `referenced`;
    // returns how many files went.
    size_t Sweep(const std::set<std::string, std::less<>>& referenced);

    // Held while a file is stored and recorded, and while a file's references are checked and it is
    // removed, so that a file just stored for a record is never swept before the record is written.
    std::mutex& mutex() { return mutex_; }

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace arcon::local_services
