#include "SqliteConnection.h"

#include <sqlite3.h>

#include <stdexcept>

#include "SqliteQuery.h"

namespace {

// The file's write lock serialises every writer, so the next number read inside the writing
// transaction is the next in arrival order.
const SqlDialect Sqlite{
    "INTEGER PRIMARY KEY AUTOINCREMENT",
    "INTEGER NOT NULL DEFAULT 0",
    "(SELECT coalesce(max(arrival), 0) + 1 FROM sessions)",
    "",
    // The writing transaction already holds the whole file.
    "SELECT ?1",
};

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : "sem memória";
        sqlite3_close(m_db);
        throw std::runtime_error("não foi possível abrir o banco " + path + ": " + reason);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // WAL with synchronous=NORMAL: a commit is in the operating system's hands
    // when it returns, so a killed process loses nothing it acknowledged.
    try {
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close(m_db);
}

void SqliteConnection::exec(std::string_view sql) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : "erro desconhecido";
        sqlite3_free(message);
        throw std::runtime_error("erro do banco de dados: " + reason);
    }
}

Statement SqliteConnection::prepare(std::string_view sql) {
    return Statement(std::make_unique<SqliteQuery>(m_db, sql));
}

// IMMEDIATE takes the write lock at once: a transaction that read first and wrote later could
// find another process's write in between and fail instead of waiting.
void SqliteConnection::begin() {
    exec("BEGIN IMMEDIATE");
}

// The writing transaction already keeps every other process out.
void SqliteConnection::lockSchema() {}

bool SqliteConnection::hasColumn(const std::string& table, const std::string& column) {
    auto columns = prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    columns.bind(1, table).bind(2, column);
    return columns.step();
}

// secure_delete overwrites the old texts in the pages, and the checkpoint moves those pages into
// the file at once, so no copy stays in the file's free space or its write-ahead log.
void SqliteConnection::wipeReplaced(bool on) {
    if (on)
        exec("PRAGMA secure_delete = ON");
    else
        exec("PRAGMA secure_delete = OFF; PRAGMA wal_checkpoint(TRUNCATE)");
}

const SqlDialect& SqliteConnection::dialect() const {
    return Sqlite;
}
