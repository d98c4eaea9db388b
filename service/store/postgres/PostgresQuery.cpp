/*
 * Runs one statement through libpq with every parameter sent as text. bind only collects the
 * parameters, the first step executes the statement, and the result is then read row by row until
 * the destructor clears it.
 */
#include "PostgresQuery.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>

PostgresQuery::PostgresQuery(pg_conn* connection, std::string sql)
    : m_connection(connection), m_sql(std::move(sql)) {}

PostgresQuery::~PostgresQuery() {
    PQclear(m_result);
}

void PostgresQuery::bind(int index, std::string_view value) {
    if (index < 1)
        throw std::logic_error("parameters count from 1");
    // Binding index 3 first grows the list to three entries. Places left unbound stay empty and
    // are sent as NULL.
    if (m_parameters.size() < static_cast<std::size_t>(index))
        m_parameters.resize(static_cast<std::size_t>(index));
    m_parameters[static_cast<std::size_t>(index - 1)] = std::string(value);
}

void PostgresQuery::bind(int index, std::int64_t value) {
    bind(index, std::to_string(value));
}

// The server infers each parameter's type from where it stands, and reads the text as that type.
void PostgresQuery::execute() {
    std::vector<const char*> values;
    for (const auto& parameter : m_parameters)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    // No parameter types, lengths or formats are passed, since the values are NUL-terminated text.
    // The final 0 asks for text results.
    m_result = PQexecParams(m_connection, m_sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(m_result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("erro do banco de dados: ") +
                                 PQresultErrorMessage(m_result));
}

bool PostgresQuery::step() {
    if (!m_result)
        execute();
    // The row index stops one past the last row, so calls after the end keep answering false.
    if (m_row < PQntuples(m_result))
        ++m_row;
    return m_row < PQntuples(m_result);
}

std::int64_t PostgresQuery::changes() const {
    // PQcmdTuples gives an empty string for commands that change no rows, which strtoll reads as
    // 0.
    return m_result ? std::strtoll(PQcmdTuples(m_result), nullptr, 10) : 0;
}

std::string PostgresQuery::text(int column) const {
    if (PQgetisnull(m_result, m_row, column))
        return {};
    return std::string(PQgetvalue(m_result, m_row, column),
                       static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
}

std::int64_t PostgresQuery::integer(int column) const {
    if (PQgetisnull(m_result, m_row, column))
        return 0;
    return std::strtoll(PQgetvalue(m_result, m_row, column), nullptr, 10);
}
