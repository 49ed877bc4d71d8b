#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace arcon::local_services {

// Maps a SQLite result code onto the project's error codes.
Error SqliteError(int code, std::string_view what);

// One prepared statement. Values are bound by position (1-based), never spliced into the SQL text.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& Bind(int index, double value);
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& BindBlob(int index, std::span<const uint8_t> blob);
    SqliteStatement& BindNull(int index);

    // Advances to the next row: true with a row, false when done.
    Result<bool> Step();
    // Runs a statement that returns no rows.
    Result<void> Run();

    int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    std::vector<uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const;
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    bool bindFailed_ = false;
};

// One SQLite database file. Not thread-safe by itself: each service serialises its access with a mutex.
class SqliteDatabase {
public:
    // Opens (creating when needed) the file with owner-only permissions.
    static Result<SqliteDatabase> Open(const std::filesystem::path& file);

    Result<void> Execute(std::string_view sql);
    Result<SqliteStatement> Prepare(std::string_view sql);
    // Rows changed by the last statement.
    int Changes() const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, Closer> db_;
};

// True when the error came from a UNIQUE or other constraint.
bool IsConstraintError(const Error& e);

}  // namespace arcon::local_services
