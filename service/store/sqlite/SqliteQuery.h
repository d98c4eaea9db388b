/*
 * The SQLite form of SqlQuery: it owns a statement handle, finalised on destruction, and keeps the
 * connection for error messages and change counts.
 */
#pragma once

#include "SqlConnection.h"

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement.
class SqliteQuery : public SqlQuery {
public:
    SqliteQuery(sqlite3* db, std::string_view sql);
    ~SqliteQuery() override;
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    void bind(int index, std::string_view value) override;
    void bind(int index, std::int64_t value) override;
    bool step() override;
    std::int64_t changes() const override { return m_changes; }
    std::string text(int column) const override;
    std::int64_t integer(int column) const override;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    // Zero until step has returned false once.
    std::int64_t m_changes = 0;
};
