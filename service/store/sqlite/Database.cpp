#include "Database.h"

#include <sqlite3.h>

#include <stdexcept>

Database::Database(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // A failed open can still return a handle, so it is closed before throwing. A null handle
    // means SQLite could not allocate one.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : "sem memória";
        sqlite3_close(m_db);
        throw std::runtime_error("não foi possível abrir o banco " + path + ": " + reason);
    }
    // Another connection's lock makes statements wait up to 5000 ms before they fail as busy.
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

Database::~Database() {
    sqlite3_close(m_db);
}

void Database::exec(std::string_view sql) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : "erro desconhecido";
        sqlite3_free(message);
        throw std::runtime_error("erro do banco de dados: " + reason);
    }
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Database::changes() const {
    return sqlite3_changes(m_db);
}
