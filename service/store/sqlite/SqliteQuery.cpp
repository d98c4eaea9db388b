/*
 * Runs one prepared SQLite statement through the SqlQuery interface. The constructor compiles the
 * text, bind fills parameters, step advances through rows, and text and integer read the current
 * row. Compile and step errors throw std::runtime_error.
 */
#include "SqliteQuery.h"

#include <sqlite3.h>

#include <stdexcept>

SqliteQuery::SqliteQuery(sqlite3* db, std::string_view sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("SQL inválido: ") + sqlite3_errmsg(db));
}

SqliteQuery::~SqliteQuery() {
    sqlite3_finalize(m_stmt);
}

void SqliteQuery::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may end before step
    // runs.
    sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

void SqliteQuery::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

bool SqliteQuery::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // Captured when the statement finishes, so changes() keeps this statement's count even
        // after others run on the connection.
        m_changes = sqlite3_changes(m_db);
        return false;
    }
    throw std::runtime_error(std::string("erro do banco de dados: ") + sqlite3_errmsg(m_db));
}

std::string SqliteQuery::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives an empty string. The byte count keeps any embedded null characters.
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
}

std::int64_t SqliteQuery::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}
