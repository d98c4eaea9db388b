#pragma once

#include <string>

#include "SqlConnection.h"

struct pg_conn;

// A connection to a PostgreSQL database through libpq, for a postgresql:// URI.
class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string& uri);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    void exec(std::string_view sql) override;
    Statement prepare(std::string_view sql) override;
    void begin() override;
    void lockSchema() override;
    bool hasColumn(const std::string& table, const std::string& column) override;
    void wipeReplaced(bool on) override;
    const SqlDialect& dialect() const override;

    // ?1, ?2… outside quoted text become $1, $2…
    static std::string numberedParameters(std::string_view sql);

private:
    // A connection the server dropped (a restart) is opened again before its next use.
    void reconnectIfLost();

    pg_conn* m_connection = nullptr;
};
