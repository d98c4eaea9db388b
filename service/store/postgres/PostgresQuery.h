#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SqlConnection.h"

struct pg_conn;
struct pg_result;

// One statement sent with its parameters apart from its text (never spliced into it), results
// read as text.
class PostgresQuery : public SqlQuery {
public:
    PostgresQuery(pg_conn* connection, std::string sql);
    ~PostgresQuery() override;
    PostgresQuery(const PostgresQuery&) = delete;
    PostgresQuery& operator=(const PostgresQuery&) = delete;

    void bind(int index, std::string_view value) override;
    void bind(int index, std::int64_t value) override;
    bool step() override;
    std::int64_t changes() const override;
    std::string text(int column) const override;
    std::int64_t integer(int column) const override;

private:
    void execute();

    pg_conn* m_connection;
    std::string m_sql;
    std::vector<std::optional<std::string>> m_parameters;
    pg_result* m_result = nullptr;
    int m_row = -1;
};
