/*
 * Looks after the services folder inside a data folder: an exclusive lock for the one server using
 * it, the ports kept between runs, a size-limited access log, the content server's logins, and
 * backup and restore. Backup and restore share the same two helpers, one copying databases through
 * SQLite and one copying plain files, with source and destination swapped. Only
 * DataFolderLock::Take takes the lock; the other functions work on the folder without asking for
 * it. Failures come back as Result errors, except when reading kept ports or writing log lines,
 * where bad input or a lost file just yields less output.
 */
#include "local_services/data_folder_tools.h"

#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <fmt/core.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_services/service_credentials.h"
#include "local_services/sqlite_database.h"

namespace arcon::local_services {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFile = "serve.lock";
constexpr const char* kPortsFile = "ports";
constexpr const char* kContentDatabase = "content.sqlite";

// Lets unique_ptr close a raw connection on every return path; sqlite3_close accepts null.
struct BackupCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

Result<std::unique_ptr<sqlite3, BackupCloser>> OpenRaw(const fs::path& file, int flags) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, and that handle must be closed
    // too, so it gets its owner before rc is checked.
    std::unique_ptr<sqlite3, BackupCloser> db(raw);
    if (rc != SQLITE_OK) return std::unexpected(SqliteError(rc, "opening " + file.string()));
    // Another connection's lock is waited for up to 5 seconds before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Copies a whole database page by page with SQLite's online backup; writers on the source wait only
// for the moment of each step.
Result<void> CopyDatabase(const fs::path& from, const fs::path& to) {
    // Read-only without the create flag, so a missing source is an error instead of a new empty
    // database.
    auto source = OpenRaw(from, SQLITE_OPEN_READONLY);
    if (!source) return std::unexpected(source.error());
    auto target = OpenRaw(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!target) return std::unexpected(target.error());
    // The destination comes first in this call, and a failure to start is recorded on the
    // destination connection, which is why the error code is read from target.
    sqlite3_backup* backup = sqlite3_backup_init(target->get(), "main", source->get(), "main");
    if (!backup)
        return std::unexpected(
            SqliteError(sqlite3_errcode(target->get()), "starting a backup of " + from.string()));
    int rc;
    do {
        // Copies up to 256 pages per call: a database of 600 pages takes three steps, of 256, 256
        // and 88. SQLITE_OK means pages remain; busy or locked is retried after 20 ms without a
        // limit on attempts; anything else ends the loop.
        rc = sqlite3_backup_step(backup, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Needed after success and failure alike, and before the two connections close at return,
    // since SQLite refuses to close a connection with an unfinished backup. The outcome is judged
    // by rc from the last step.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return std::unexpected(SqliteError(rc, "copying " + from.string()));
    ::chmod(to.c_str(), S_IRUSR | S_IWUSR);
    return {};
}

// Copies one level only: subfolders are skipped, and files already in the destination are
// overwritten by name but never removed.
Result<void> CopyFolderContents(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return Fail(ErrorCode::Io, "cannot create " + to.string() + ": " + ec.message());
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        // Names containing ".tmp-" are left out of the copy wherever the marker stands in the
        // name.
        if (!it->is_regular_file() || it->path().filename().string().find(".tmp-") != std::string::npos)
            continue;
        fs::copy_file(it->path(), to / it->path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(ErrorCode::Io, "cannot copy " + it->path().string() + ": " + ec.message());
    }
    return {};
}

// The databases and plain files of a services folder that a backup carries.
std::vector<std::string> Databases(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Compares the last extension only, so "content.sqlite" is listed while a side file such as
    // "content.sqlite-wal" is not; its changes reach the copy because CopyDatabase reads through
    // SQLite. The order is whatever the directory gives.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".sqlite") names.push_back(it->path().filename().string());
    return names;
}

// Keeps a log field free of spaces and line breaks, so that one request stays one line with fixed
// columns. "/a b%" becomes "/a%20b%25"; escaping the percent sign itself keeps the result
// unambiguous. Bytes above 0x7F pass unchanged, and an empty text becomes "-" so the column does
// not vanish.
std::string EscapedPath(std::string_view path) {
    std::string out;
    // Unsigned, because a signed char would make bytes above 0x7F negative and so count them as
    // below the space.
    for (unsigned char c : path) {
        if (c <= ' ' || c == 0x7F || c == '%')
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out.empty() ? "-" : out;
}

}  // namespace

// The lock belongs to the open descriptor, not to the file's existence, so a lock file left by an
// ended process does not block the next start.
Result<DataFolderLock> DataFolderLock::Take(const fs::path& dataDir) {
    auto folder = PrepareServicesFolder(dataDir);
    if (!folder) return std::unexpected(folder.error());
    const fs::path file = *folder / kLockFile;
    // O_CLOEXEC keeps the descriptor out of programs this process executes; one that inherited it
    // would hold the lock after the server had gone.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return Fail(ErrorCode::Io, "cannot open the lock file " + file.string());
    // LOCK_NB makes a second server fail at once with a message instead of waiting for the first
    // to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Fail(ErrorCode::Refused, "another arcon server already runs on the data folder " +
                                            dataDir.string() + " (it holds " + file.string() +
                                            "); stop it first, or give this one another --data folder");
    }
    return DataFolderLock(fd);
}

DataFolderLock::~DataFolderLock() {
    // Closing the descriptor releases the lock; the file stays. A negative fd_ holds nothing.
    if (fd_ >= 0) ::close(fd_);
}

std::map<std::string, int> ReadKeptPorts(const fs::path& dataDir) {
    std::map<std::string, int> ports;
    std::ifstream in(dataDir / "services" / kPortsFile);
    std::string name;
    int port = 0;
    // Reads pairs split by whitespace and stops at the first that does not parse, keeping those
    // before it. A number outside 1 to 65535, such as 70000, is skipped and reading goes on; a
    // repeated name keeps its last valid port. A missing file gives an empty map.
    while (in >> name >> port)
        if (port > 0 && port <= 65535) ports[name] = port;
    return ports;
}

// Writes a temporary file beside the real one and renames it over, so a reader sees the old list
// or the new one, never half of one. The services folder must already exist, and names must
// contain no whitespace or ReadKeptPorts would split them.
Result<void> KeepPorts(const fs::path& dataDir, const std::map<std::string, int>& ports) {
    const fs::path file = dataDir / "services" / kPortsFile;
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [name, port] : ports) out << name << ' ' << port << '\n';
        // Pushes buffered text out before the check, so a full disk is noticed while the old file
        // is still in place. The enclosing block then closes the stream before the rename.
        out.flush();
        if (!out) return Fail(ErrorCode::Io, "cannot write " + temp.string());
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) return Fail(ErrorCode::Io, "cannot write " + file.string() + ": " + ec.message());
    return {};
}

Result<std::unique_ptr<AccessLog>> AccessLog::Open(const fs::path& file, size_t maxBytes) {
    std::unique_ptr<AccessLog> log(new AccessLog(file, maxBytes));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return Fail(ErrorCode::Io, "cannot open the access log " + file.string());
    // From here the stream owns the descriptor and fclose closes both; only when fdopen fails is
    // it closed by hand.
    log->out_ = ::fdopen(fd, "a");
    if (!log->out_) {
        ::close(fd);
        return Fail(ErrorCode::Io, "cannot open the access log " + file.string());
    }
    std::error_code ec;
    // Counts what earlier runs left in the file, so the size limit applies across restarts.
    log->size_ = static_cast<size_t>(fs::file_size(file, ec));
    return log;
}

AccessLog::~AccessLog() {
    if (out_) std::fclose(out_);
}

std::string AccessLog::Line(const HttpAccess& a) {
    // The time is split into whole seconds and a remainder: 1500 ms after the epoch prints as
    // 1970-01-01T00:00:01.500Z.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(a.time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    return fmt::format("{}.{:03}Z {} {} {} {} {} {}\n", stamp, ms % 1000, a.client.empty() ? "-" : a.client,
                       EscapedPath(a.method), EscapedPath(a.path), a.status, a.bytes, a.elapsed.count());
}

void AccessLog::Write(const HttpAccess& access) {
    // Formatted before taking the mutex, so threads wait for each other only during the file work.
    const std::string line = Line(access);
    std::lock_guard lock(mutex_);
    if (!out_) return;
    // With a limit of 1000 and 950 bytes written, a line of 80 rotates first, while one of 50
    // still fits. An empty file is not rotated, so a line longer than the limit is written whole.
    if (size_ + line.size() > maxBytes_ && size_ > 0) Rotate();
    // Rotate leaves out_ null when it cannot reopen the file; this line and all later ones are
    // then dropped.
    if (!out_) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    size_ += line.size();
}

// Called with mutex_ held and out_ open.
void AccessLog::Rotate() {
    std::fclose(out_);
    out_ = nullptr;
    std::error_code ec;
    // The older file moves first, otherwise the next rename would overwrite it. What was in ".2"
    // is replaced, so at most two old logs remain. On the first rotation there is no ".1" and the
    // error is ignored.
    fs::rename(file_.string() + ".1", file_.string() + ".2", ec);
    fs::rename(file_, file_.string() + ".1", ec);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) out_ = ::fdopen(fd, "a");
    size_ = 0;
}

Result<std::vector<std::string>> ListContentUsers(const fs::path& dataDir) {
    auto folder = PrepareServicesFolder(dataDir);
    if (!folder) return std::unexpected(folder.error());
    auto db = SqliteDatabase::Open(*folder / kContentDatabase);
    if (!db) return std::unexpected(db.error());
    std::vector<std::string> logins;
    auto st = db->Prepare("SELECT login FROM users ORDER BY login");
    if (!st) return logins;  // no users table yet: no users
    for (;;) {
        auto row = st->Step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return logins;
        logins.push_back(st->Text(0));
    }
}

Result<void> RemoveContentUser(const fs::path& dataDir, std::string_view login) {
    auto folder = PrepareServicesFolder(dataDir);
    if (!folder) return std::unexpected(folder.error());
    auto db = SqliteDatabase::Open(*folder / kContentDatabase);
    if (!db) return std::unexpected(db.error());
    // A statement that cannot be prepared, as when the users table does not exist yet, is answered
    // like an unknown login.
    auto known = db->Prepare("SELECT 1 FROM users WHERE login = ?1");
    if (!known) return Fail(ErrorCode::NotFound, "no content server user '" + std::string(login) + "'");
    known->Bind(1, login);
    auto row = known->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return Fail(ErrorCode::NotFound, "no content server user '" + std::string(login) + "'");
    // Takes the write lock up front and joins both deletes, so a login is not removed while its
    // tokens remain.
    if (auto r = db->Execute("BEGIN IMMEDIATE"); !r) return r;
    for (const char* sql : {"DELETE FROM tokens WHERE login = ?1", "DELETE FROM users WHERE login = ?1"}) {
        auto st = db->Prepare(sql);
        if (!st) return std::unexpected(st.error());
        st->Bind(1, login);
        if (auto r = st->Run(); !r) {
            static_cast<void>(db->Execute("ROLLBACK"));
            return r;
        }
    }
    return db->Execute("COMMIT");
}

Result<void> BackupDataFolder(const fs::path& dataDir, const fs::path& target) {
    const fs::path folder = dataDir / "services";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Fail(ErrorCode::NotFound, "no services data in " + dataDir.string());
    // A target that does not exist or is an empty folder is accepted; refusing others keeps two
    // backups from mixing.
    if (fs::exists(target, ec) && !fs::is_empty(target, ec))
        return Fail(ErrorCode::Invalid,
                    "the backup folder " + target.string() + " is not empty; give a new one");
    fs::create_directories(target, ec);
    if (ec) return Fail(ErrorCode::Io, "cannot create " + target.string() + ": " + ec.message());
    // Owner-only access, since the copy includes credentials.json.
    fs::permissions(target, fs::perms::owner_all, ec);
    // Files first: a picture recorded after this point is missing from the copy only together with its
    // record, which the databases copied next do not have either.
    if (auto r = CopyFolderContents(folder / "files", target / "files"); !r) return r;
    for (const std::string& name : Databases(folder))
        if (auto r = CopyDatabase(folder / name, target / name); !r) return r;
    for (const char* plain : {"credentials.json", kPortsFile}) {
        // Either file may be absent from a services folder; the backup then goes on without it.
        if (!fs::exists(folder / plain, ec)) continue;
        fs::copy_file(folder / plain, target / plain, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(ErrorCode::Io, std::string("cannot copy ") + plain + ": " + ec.message());
        fs::permissions(target / plain, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    return {};
}

// Overwrites databases and files of the same name and leaves others in the data folder alone. The
// kept ports are not restored, though a backup carries them.
Result<void> RestoreDataFolder(const fs::path& dataDir, const fs::path& source) {
    std::error_code ec;
    // Checked before the data folder is touched, so a wrong source path changes nothing there.
    if (!fs::exists(source / "credentials.json", ec) || Databases(source).empty())
        return Fail(ErrorCode::NotFound,
                    source.string() + " is not a backup of arcon serve (no credentials.json and databases)");
    auto folder = PrepareServicesFolder(dataDir);
    if (!folder) return std::unexpected(folder.error());
    for (const std::string& name : Databases(source))
        if (auto r = CopyDatabase(source / name, *folder / name); !r) return r;
    if (auto r = CopyFolderContents(source / "files", *folder / "files"); !r) return r;
    fs::copy_file(source / "credentials.json", *folder / "credentials.json",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail(ErrorCode::Io, "cannot restore credentials.json: " + ec.message());
    fs::permissions(*folder / "credentials.json", fs::perms::owner_read | fs::perms::owner_write, ec);
    return {};
}

}  // namespace arcon::local_services
