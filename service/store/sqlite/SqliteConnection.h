#pragma once

#include <string>

#include "SqlConnection.h"

struct sqlite3;

// An open SQLite file in WAL mode. Several processes may open the same file: a writing
// transaction (BEGIN IMMEDIATE) holds the file's write lock, so writers take turns.
class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(std::string_view sql) override;
    Statement prepare(std::string_view sql) override;
    void begin() override;
    void lockSchema() override;
    bool hasColumn(const std::string& table, const std::string& column) override;
    void wipeReplaced(bool on) override;
    const SqlDialect& dialect() const override;

private:
    sqlite3* m_db = nullptr;
};
