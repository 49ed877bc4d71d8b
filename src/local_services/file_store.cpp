/*
 * Keeps blobs of bytes in one flat folder, each in a file named by the SHA-256 of its content, so
 * storing the same bytes twice leaves one file. Put writes under a temporary name and renames it
 * into place, Get and Remove accept only names shaped like a hash, and Sweep clears what its
 * caller no longer refers to. None of them takes the store's mutex: the caller holds it around
 * storing and recording, and around checking and removing.
 */
#include "local_services/file_store.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"

namespace arcon::local_services {

namespace {

// Get and Remove pass their argument through here before it becomes a path: 64 characters of 0-9
// and a-f leave no room for a slash or a dot. Uppercase digits are refused, as stored names are
// lowercase.
bool IsHash(std::string_view hash) {
    if (hash.size() != 64) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string Sha256Hex(std::span<const uint8_t> data) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ARCON_VERIFY(EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) == 1);
    return crypto::ToHex({digest, length});
}

Result<std::string> FileStore::Put(std::span<const uint8_t> bytes) {
    std::string hash = Sha256Hex(bytes);
    std::filesystem::path target = folder_ / hash;
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) return hash;
    std::filesystem::create_directories(folder_, ec);
    // The random suffix and O_EXCL keep two writers of the same bytes out of each other's
    // temporary file. Sweep recognises leftovers by the ".tmp-" part, so both places must agree on
    // it.
    std::filesystem::path temp = folder_ / (hash + ".tmp-" + crypto::ToHex(crypto::RandomBytes(6)));
    {
        FdCloser f{::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR)};
        if (f.fd < 0) return Fail(ErrorCode::Io, "cannot create a file in " + folder_.string());
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::filesystem::remove(temp, ec);
                return Fail(ErrorCode::Io,
                            std::string("writing a stored file failed: ") + std::strerror(errno));
            }
            done += static_cast<size_t>(n);
        }
        // Flushed before the rename, so that the final name is not given to content that has yet
        // to reach the disk.
        if (::fsync(f.fd) != 0) {
            std::filesystem::remove(temp, ec);
            return Fail(ErrorCode::Io, "flushing a stored file failed");
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return Fail(ErrorCode::Io, "storing a file failed: " + ec.message());
    }
    return hash;
}

void FileStore::Remove(std::string_view hash) {
    if (!IsHash(hash)) return;
    std::error_code ec;
    std::filesystem::remove(folder_ / std::string(hash), ec);
}

size_t FileStore::Sweep(const std::set<std::string, std::less<>>& referenced) {
    size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool temporary = name.find(".tmp-") != std::string::npos;
        // A file that is neither temporary nor named like a hash is left alone, whatever
        // `referenced` says.
        if (!temporary && (!IsHash(name) || referenced.contains(name))) continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

Result<std::vector<uint8_t>> FileStore::Get(std::string_view hash) const {
    if (!IsHash(hash)) return Fail(ErrorCode::Invalid, "not a stored file name");
    std::filesystem::path file = folder_ / std::string(hash);
    FdCloser f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return Fail(ErrorCode::NotFound, "stored file missing");
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrorCode::Io, "reading a stored file failed");
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace arcon::local_services
