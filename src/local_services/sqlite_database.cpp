/*
 * Wraps the SQLite C API so that deleters release the handles and failures come back as Error
 * values. Open prepares the file and the connection settings, Prepare compiles SQL, and the
 * resulting statement is bound, stepped and read column by column. Bind calls can be chained
 * because a failure is only noted there and reported by Step. SQLite's result codes are turned
 * into the program's own in SqliteError.
 */
#include "local_services/sqlite_database.h"

#include <string>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcon::local_services {

namespace {
// IsConstraintError recognises these errors by the start of the message, so text added in front of
// it would hide them.
constexpr std::string_view kConstraintPrefix = "constraint: ";
}

Error SqliteError(int code, std::string_view what) {
    std::string message = std::string(what) + ": " + sqlite3_errstr(code);
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE, 2067,
    // becomes 19, SQLITE_CONSTRAINT.
    switch (code & 0xFF) {
        case SQLITE_CONSTRAINT:
            return Error(ErrorCode::Invalid, std::string(kConstraintPrefix) + message);
        case SQLITE_NOTFOUND:
            return Error(ErrorCode::NotFound, message);
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return Error(ErrorCode::Io, message);
        case SQLITE_TOOBIG:
            return Error(ErrorCode::TooLarge, message);
        default:
            return Error(ErrorCode::Internal, message);
    }
}

bool IsConstraintError(const Error& e) { return e.message.starts_with(kConstraintPrefix); }

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    // Or-ed in, so a later successful bind does not clear an earlier failure. Parameter indexes
    // start at 1, while the column indexes of the readers below start at 0.
    bindFailed_ |= sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
    bindFailed_ |= sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may be gone before
    // Step runs.
    bindFailed_ |= sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8) != SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::span<const uint8_t> blob) {
    // SQLite binds NULL when given a null pointer, and an empty span may have one. Pointing at
    // this byte with length 0 stores an empty blob instead.
    static const uint8_t kEmpty = 0;
    bindFailed_ |= sqlite3_bind_blob64(stmt_.get(), index, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                                       SQLITE_TRANSIENT) != SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    bindFailed_ |= sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK;
    return *this;
}

// True means a row is ready to be read, false that the statement has finished.
Result<bool> SqliteStatement::Step() {
    if (bindFailed_) return Fail(ErrorCode::Internal, "binding a statement parameter failed");
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Code and message belong to the connection's latest call, so they are read before anything
    // else uses it.
    return std::unexpected(SqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
}

// Takes a single step, which completes a statement that returns no rows; if there is a row, it is
// not reported.
Result<void> SqliteStatement::Run() {
    auto r = Step();
    if (!r) return std::unexpected(r.error());
    return {};
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
double SqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_.get(), column); }
bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its size, because this call may convert the value and the byte
    // count has to match the converted form.
    const auto* p = sqlite3_column_text(stmt_.get(), column);
    int n = sqlite3_column_bytes(stmt_.get(), column);
    // NULL also reads as an empty string; IsNull tells the two apart.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> SqliteStatement::Blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
    int n = sqlite3_column_bytes(stmt_.get(), column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, and both give an
    // empty vector.
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// The v2 form postpones the real close until the remaining statements are finalized, so a
// statement may outlive the database object.
void SqliteDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<SqliteDatabase> SqliteDatabase::Open(const std::filesystem::path& file) {
    // Created owner-only before SQLite sees it; its journal files take the same permissions.
    int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return Fail(ErrorCode::Io, "cannot create " + file.string());
    ::close(fd);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Takes ownership before rc is looked at, since a failed open usually still yields a handle
    // that must be closed.
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK) return std::unexpected(SqliteError(rc, "opening " + file.string()));
    ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
    // A locked database is retried for up to 5 seconds before the call fails as busy.
    sqlite3_busy_timeout(raw, 5000);
    // Write-ahead logging: a commit appends to one log file and flushes it once, where a rollback journal
    // creates, flushes and deletes a file of its own and flushes the database besides; readers do not wait
    // for the writer. FULL keeps every answered commit on disk, as before.
    if (auto r =
            db.Execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
        !r)
        return std::unexpected(r.error());
    return db;
}

Result<void> SqliteDatabase::Execute(std::string_view sql) {
    // sqlite3_exec needs a terminating null, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
    // Copied before the message is freed; sqlite3_free accepts null.
    std::string detail = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) return std::unexpected(SqliteError(rc, detail));
    return {};
}

Result<SqliteStatement> SqliteDatabase::Prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles only the first statement in the text; the null last argument means that the
    // position of the rest is not reported.
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(SqliteError(rc, sqlite3_errmsg(db_.get())));
    }
    return SqliteStatement(db_.get(), stmt);
}

// Counts the rows of the latest completed INSERT, UPDATE or DELETE on this connection, so read it
// before running another.
int SqliteDatabase::Changes() const { return sqlite3_changes(db_.get()); }

}  // namespace arcon::local_services
