#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "local_services/http_server.h"

namespace arcon::local_services {

// An exclusive lock on a data folder's services, held while the holder lives (and released by the
// system if the process dies). A second server on the same folder cannot take it.
class DataFolderLock {
public:
    // Refused (ErrorCode::Refused) when another process holds the lock.
    static Result<DataFolderLock> Take(const std::filesystem::path& dataDir);
    DataFolderLock(DataFolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(const DataFolderLock&) = delete;
    ~DataFolderLock();

private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_;
};

// The ports the services were last bound to, kept in the data folder so that the addresses in a
// client's settings stay valid across restarts. Missing entries are 0.
std::map<std::string, int> ReadKeptPorts(const std::filesystem::path& dataDir);
Result<void> KeepPorts(const std::filesystem::path& dataDir, const std::map<std::string, int>& ports);

// One line per request in DIR/services/access.log, moved to access.log.1 (and .1 to .2) once it passes
// `maxBytes`. Control characters and spaces of a path are escaped so that a line stays one line.
class AccessLog {
public:
    static Result<std::unique_ptr<AccessLog>> Open(const std::filesystem::path& file,
                                                   size_t maxBytes = 10u << 20);
    ~AccessLog();
    void Write(const HttpAccess& access);
    static std::string Line(const HttpAccess& access);

private:
    AccessLog(std::filesystem::path file, size_t maxBytes) : file_(std::move(file)), maxBytes_(maxBytes) {}
    void Rotate();

    std::filesystem::path file_;
    size_t maxBytes_;
    std::mutex mutex_;
    FILE* out_ = nullptr;
    size_t size_ = 0;
};

// The content server's users; no password or hash leaves this call.
Result<std::vector<std::string>> ListContentUsers(const std::filesystem::path& dataDir);
// Removes the user and every token it holds; NotFound when there is no such user.
Result<void> RemoveContentUser(const std::filesystem::path& dataDir, std::string_view login);

// Copies the services' databases (through SQLite's online backup, so a running server keeps serving
// and the copy is consistent), their stored files and keys into `target`, which must be new or empty.
Result<void> BackupDataFolder(const std::filesystem::path& dataDir, const std::filesystem::path& target);
// Puts a backup made by BackupDataFolder back in place. The caller holds the folder's lock, so no
// server runs on it meanwhile.
Result<void> RestoreDataFolder(const std::filesystem::path& dataDir, const std::filesystem::path& source);

}  // namespace arcon::local_services
