#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Statement.h"

struct sqlite3;

// An open SQLite file in WAL mode. Not thread-safe by itself: the owner
// serialises every use.
class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
    std::int64_t lastInsertId() const;
    std::int64_t changes() const;

private:
    sqlite3* m_db = nullptr;
};
